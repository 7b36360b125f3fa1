#!/usr/bin/env python3
"""The installation, used as a Linux desktop uses it.

Installs the build (cmake --install) into a temporary prefix, then:

  * the prefix holds the program (bin/velkora), its in-order helper (libexec/velkora), its
    pictures and data (share/velkora: every file of the build's Resources, the same bytes), the
    desktop entry, the MIME type and the icon in each size of the icon theme (hicolor);
  * the helper is a working program: it runs a command and passes on its exit code;
  * desktop-file-validate accepts the installed entry, which runs velkora with the files
    (%f or %F), names the MIME type of the installed package and Icon=velkora;
  * with the prefix's share as the user's data folder (XDG_DATA_HOME, as ~/.local/share is for
    an installation into ~/.local) and its caches made (update-mime-database,
    update-desktop-database), a .note file is of the program's type (xdg-mime query filetype)
    and the entry opens that type (xdg-mime query default);
  * on an X server of its own (Xvfb), the build's program is started with a score file, and then
    xdg-open opens the same file, as a file manager does: the program it starts is the installed
    one, it found its resources and its helper under the prefix, and its window shows exactly
    what the build's program showed (screenshots with ImageMagick's import), its body being the
    picture PianoBack0 of the build.

Exit status 0: passed; 1: failed; 77: skipped (a tool it needs is missing).
"""

import argparse
import configparser
import filecmp
import os
import shutil
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'desktop'))
from desktop_test import BODY_H, BODY_W, Desktop, Failed, log  # noqa: E402  the X and sound servers

SKIP = 77
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
TOOLS = ('desktop-file-validate', 'update-mime-database', 'update-desktop-database', 'xdg-mime', 'xdg-open',
         'gio', 'Xvfb', 'xdotool', 'import', 'convert', 'pulseaudio', 'pactl', 'parec')
# A brand plate of the body (body pixels: left, top, width, height) on which no control lies: it
# shows the body picture as it is.
BRAND_PLATE = (1236, 32, 170, 60)
# A score of three notes; its title goes into the window's title field.
SCORE = b'128,144,0,60,60,0,0,0,9,8,C498 160,141,0,62,62,0,0,0,9,8,D498 ' \
        b'192,138,0,64,64,0,0,0,9,8,E498 ;Install check;Velkora;0;0;7;0;0;\r'


def run(args, env=None, timeout=120):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)


def png_size(path):
    with open(path, 'rb') as f:
        head = f.read(24)
    if head[:8] != b'\x89PNG\r\n\x1a\n' or head[12:16] != b'IHDR':
        return None
    return struct.unpack('>II', head[16:24])


def files_under(folder):
    out = set()
    for d, _, names in os.walk(folder):
        for n in names:
            out.add(os.path.relpath(os.path.join(d, n), folder))
    return out


class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, ok, what):
        log('  ok  ' if ok else 'FAIL  ', what)
        if not ok:
            self.failures.append(what)
        return ok


def check_layout(check, prefix, build):
    log('-- the installed files')
    executables = [('bin/velkora', 'the program'),
                   ('libexec/velkora/velkora-in-order', 'its in-order helper')]
    for rel, what in executables:
        path = os.path.join(prefix, rel)
        check(os.path.isfile(path) and os.access(path, os.X_OK), '%s is installed as %s' % (what, rel))
    for rel in ('share/applications/velkora.desktop', 'share/mime/packages/velkora-note.xml'):
        check(os.path.isfile(os.path.join(prefix, rel)), '%s is installed' % rel)
    for size in ICON_SIZES:
        rel = 'share/icons/hicolor/%dx%d/apps/velkora.png' % (size, size)
        path = os.path.join(prefix, rel)
        got = png_size(path) if os.path.isfile(path) else None
        check(got == (size, size), '%s is a PNG of %dx%d (%s)' % (rel, size, size, got))

    # The data: every file of the build's Resources, byte for byte, and nothing else.
    resources = os.path.join(build, 'Resources')
    data = os.path.join(prefix, 'share/velkora')
    want, have = files_under(resources), files_under(data)
    check(bool(want) and want == have,
          'share/velkora holds the %d files of the build\'s Resources%s'
          % (len(want), '' if want == have else ' (missing %s; extra %s)'
             % (sorted(want - have)[:5], sorted(have - want)[:5])))
    same = [f for f in sorted(want & have)
            if filecmp.cmp(os.path.join(resources, f), os.path.join(data, f), shallow=False)]
    check(len(same) == len(want), '%d of them are the build\'s own bytes' % len(same))

    # The helper runs a command and gives its exit code (0, then 1 for false).
    helper = os.path.join(prefix, 'libexec/velkora/velkora-in-order')
    if os.access(helper, os.X_OK):
        codes = [subprocess.run([helper, '5000', '1', prog]).returncode for prog in ('true', 'false')]
        check(codes == [0, 1], 'the installed helper runs true and false with their codes: %s' % codes)


def check_entry(check, prefix):
    """The entry's checks; the MIME type of the installed package."""
    log('-- the desktop entry')
    entry = os.path.join(prefix, 'share/applications/velkora.desktop')
    r = run(['desktop-file-validate', entry])
    check(r.returncode == 0 and not r.stdout.strip(),
          'desktop-file-validate accepts it%s' % ('' if r.returncode == 0 else ': ' + r.stdout.strip()))
    mime_type = None
    package = os.path.join(prefix, 'share/mime/packages/velkora-note.xml')
    if os.path.isfile(package):
        ns = '{http://www.freedesktop.org/standards/shared-mime-info}'
        node = ET.parse(package).getroot().find(ns + 'mime-type')
        mime_type = node.get('type') if node is not None else None
    check(bool(mime_type), 'the MIME package names a type: %s' % mime_type)
    if not os.path.isfile(entry):
        return mime_type
    parser = configparser.RawConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read(entry, encoding='utf-8')
    e = parser['Desktop Entry'] if parser.has_section('Desktop Entry') else {}
    exec_words = shlex.split(e.get('Exec', ''))
    program = os.path.join(prefix, 'bin/velkora')
    check(exec_words[:1] == [program] and ('%f' in exec_words or '%F' in exec_words),
          'Exec runs %s with the files: %s' % (program, e.get('Exec')))
    check(e.get('Icon') == 'velkora', 'Icon=velkora: %s' % e.get('Icon'))
    types = [t for t in e.get('MimeType', '').split(';') if t]
    check(mime_type in types, 'MimeType holds %s: %s' % (mime_type, types))
    return mime_type


def window_shot(desk, env, name, timeout=120):
    """The window named Velkora, once it shows the same picture for a second and a half: its
    geometry, its RGB bytes and the id of its process."""
    r = run(['xdotool', 'search', '--sync', '--onlyvisible', '--name', '^Velkora$'], env, timeout)
    wids = r.stdout.split()
    if r.returncode != 0 or not wids:
        raise Failed('no Velkora window showed (%s)' % r.stderr.strip())
    wid = wids[0]
    pid = int(run(['xdotool', 'getwindowpid', wid], env).stdout.strip() or 0)
    geo = dict(line.split('=', 1) for line in run(['xdotool', 'getwindowgeometry', '--shell', wid], env)
               .stdout.split() if '=' in line)
    x, y, w, h = (int(geo[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))
    shots = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        s = subprocess.run(['import', '-silent', '-window', 'root', '-crop', '%dx%d+%d+%d' % (w, h, x, y),
                            '-depth', '8', 'rgb:-'], env=env, capture_output=True, timeout=30).stdout
        shots.append(s)
        if len(shots) >= 4 and len(s) and all(o == s for o in shots[-4:]):
            break
        time.sleep(0.5)
    else:
        raise Failed('the %s window never stood still' % name)
    path = os.path.join(desk.work, name + '.png')
    subprocess.run(['import', '-silent', '-window', 'root', '-crop', '%dx%d+%d+%d' % (w, h, x, y), path],
                   env=env, timeout=30)
    log('  %s window %s (%dx%d at %d,%d), process %d: %s' % (name, wid, w, h, x, y, pid, path))
    return (x, y, w, h), shots[-1], pid


def crop(rgb, width, box):
    left, top, w, h = box
    return b''.join(rgb[((top + row) * width + left) * 3:((top + row) * width + left + w) * 3] for row in range(h))


def picture_rgb(path):
    return subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], capture_output=True, timeout=30).stdout


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def check_desktop(check, prefix, build, work, mime_type):
    log('-- the desktop: caches, types, opening a score file')
    desk = Desktop(os.path.join(build, 'bin/velkora'), work)
    # The prefix's share is the user's data folder, as ~/.local/share is for ~/.local; the
    # system's data stays where it is. GNOME, Debian's desktop, asks GIO for a file's type.
    share = os.path.join(prefix, 'share')
    desk.env.update(XDG_DATA_HOME=share, XDG_DATA_DIRS='/usr/local/share:/usr/share', XDG_CURRENT_DESKTOP='GNOME',
                    GIO_USE_VFS='local')
    env = desk.env
    for tool, folder in (('update-mime-database', 'mime'), ('update-desktop-database', 'applications')):
        r = run([tool, os.path.join(share, folder)], env)
        check(r.returncode == 0, '%s %s/%s%s' % (tool, share, folder, '' if r.returncode == 0 else ': ' + r.stderr))

    score = os.path.join(work, 'Install check.note')
    with open(score, 'wb') as f:
        f.write(SCORE)
    got = run(['xdg-mime', 'query', 'filetype', score], env).stdout.strip()
    check(got == mime_type, 'xdg-mime query filetype "%s": %s' % (os.path.basename(score), got))
    got = run(['xdg-mime', 'query', 'default', mime_type or 'text/x-none'], env).stdout.strip()
    check(got == 'velkora.desktop', 'xdg-mime query default %s: %s' % (mime_type, got))

    try:
        desk.start_x()
        desk.start_sound()   # so that no notice of a missing sound output comes and goes
        x_env = dict(env, QT_QPA_PLATFORM='xcb')
        x_env.pop('QT_LOGGING_RULES', None)
        if 'ASAN_OPTIONS' in x_env:
            # In the sanitized suite: libxkbcommon-x11 copies the X server's keymap names with
            # strndup from replies that hold no terminating zero, which strict string checks
            # take for an overflow inside that library (as tests/desktop says). Our own code is
            # checked as everywhere.
            x_env['ASAN_OPTIONS'] += ':strict_string_checks=0'

        # The build's program, with a data folder of its own (it keeps its score library and
        # preferences there), opening the score named on its command line.
        build_home = os.path.join(work, 'build-home')
        os.makedirs(build_home)
        build_env = dict(x_env, HOME=build_home, XDG_DATA_HOME=os.path.join(build_home, 'data'),
                         XDG_CONFIG_HOME=os.path.join(build_home, 'config'))
        program = subprocess.Popen([os.path.join(build, 'bin/velkora'), score], env=build_env,
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, 'build.log'), 'w'))
        try:
            box, build_rgb, _ = window_shot(desk, x_env, 'build')
        finally:
            stop(program)
        plate = crop(picture_rgb(os.path.join(build, 'Resources/PianoBack0.png')), BODY_W, BRAND_PLATE)

        # The installed one, as a file manager opens the score.
        log_path = os.path.join(work, 'installed.log')
        opened = subprocess.Popen(['xdg-open', score], env=dict(x_env, QT_LOGGING_RULES='velkora.folders.debug=true'),
                                  stdout=subprocess.DEVNULL, stderr=open(log_path, 'w'))
        try:
            box2, installed_rgb, pid = window_shot(desk, x_env, 'installed')
            opened.wait(timeout=30)
            check(opened.returncode == 0, 'xdg-open "%s" exits with 0: %s' % (os.path.basename(score), opened.returncode))
            exe = os.path.realpath('/proc/%d/exe' % pid) if pid else ''
            check(exe == os.path.realpath(os.path.join(prefix, 'bin/velkora')),
                  'xdg-open started the installed program: %s' % exe)
            # Tell the program to stop, so that its log is written whole.
            if pid:
                os.kill(pid, signal.SIGTERM)
                for _ in range(100):
                    if not os.path.exists('/proc/%d' % pid):
                        break
                    time.sleep(0.1)
        finally:
            stop(opened)
        with open(log_path, errors='replace') as f:
            said = [line.strip() for line in f if line.startswith('velkora.folders:')]
        want = 'velkora.folders: installed %s resources %s in-order helper %s found' % (
            prefix, os.path.join(prefix, 'share/velkora'), os.path.join(prefix, 'libexec/velkora/velkora-in-order'))
        check(said == [want], 'the installed program found its resources and helper under the prefix: %s'
              % (said or 'it said nothing'))

        check(box == box2, 'both windows stand at the same place with the same size: %s, %s' % (box, box2))
        if box == box2:
            width = box[2]
            differing = sum(1 for i in range(0, len(build_rgb), 3) if build_rgb[i:i + 3] != installed_rgb[i:i + 3])
            check(len(build_rgb) == box[2] * box[3] * 3 and differing == 0,
                  'the installed program\'s window is the build\'s, pixel for pixel (%d pixels differ)' % differing)
            body = (0, box[3] - BODY_H)   # the menu bar sits above the body
            at = (body[0] + BRAND_PLATE[0], body[1] + BRAND_PLATE[1]) + BRAND_PLATE[2:]
            for name, rgb in (('build', build_rgb), ('installed', installed_rgb)):
                check(crop(rgb, width, at) == plate, 'the %s window\'s body shows the picture PianoBack0' % name)
    finally:
        desk.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('cmake', help='the cmake program')
    ap.add_argument('build', help='the build folder to install')
    ap.add_argument('--keep', action='store_true', help='keep the work folder')
    args = ap.parse_args()
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print('SKIP: the installation test needs %s (scripts/install-deps.sh installs them)' % ', '.join(missing))
        return SKIP
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix='velkora-install-')
    prefix = os.path.join(work, 'prefix')
    check = Checks()
    try:
        r = run([args.cmake, '--install', build, '--prefix', prefix], timeout=300)
        if not check(r.returncode == 0, 'cmake --install %s --prefix %s' % (build, prefix)):
            print(r.stdout[-3000:], r.stderr[-3000:])
        else:
            check_layout(check, prefix, build)
            mime_type = check_entry(check, prefix)
            check_desktop(check, prefix, build, work, mime_type)
    except (Failed, subprocess.TimeoutExpired) as e:
        check(False, str(e))
    finally:
        if check.failures or args.keep:
            log('work folder kept:', work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    log('%d checks failed' % len(check.failures) if check.failures else 'passed')
    return 1 if check.failures else 0


if __name__ == '__main__':
    sys.exit(main())
