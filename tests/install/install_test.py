#!/usr/bin/env python3
"""The installation, used as a Linux desktop uses it, and its removal.

Installs the build with scripts/install-build.sh (what scripts/install.sh does once it has built)
into a temporary prefix that already holds another program's files, caches made for them, and a
user's scores and preferences (as ~/.local does), then:

  * the prefix holds the program (bin/velkora), its in-order helper (libexec/velkora), both
    without their debugging information, its pictures and data (share/velkora: every file of the
    build's Resources, the same bytes, and the list of what was installed), the desktop entry,
    the MIME type and the icon in each size of the icon theme (hicolor);
  * the helper is a working program: it runs a command and passes on its exit code;
  * desktop-file-validate accepts the installed entry, which runs velkora by its path, unquoted,
    with the files (%F), names the MIME type of the installed package and Icon=velkora; the
    entry and the MIME package are in the build's install_manifest.txt, and every file there is
    in the list the install left in the prefix;
  * the install's last words say the desktop lists it (the prefix's share is the user's data
    folder, XDG_DATA_HOME, as ~/.local/share is for ~/.local);
  * with the caches the install made, a .note file is of the program's type (xdg-mime query
    filetype) and the entry opens that type (xdg-mime query default);
  * on an X server of its own (Xvfb), the build's program is started with a score file, and then
    xdg-open opens the same file, as a file manager does, once with GNOME named (xdg-open asks
    gio) and once with no desktop named (xdg-open reads the entry itself): the program it starts
    is the installed one, it found its resources and its helper under the prefix, and its
    window shows exactly what the build's program showed (screenshots with ImageMagick's
    import), its body being the picture PianoBack0 of the build;
  * installed into a staging folder (DESTDIR), no installed file holds the staging folder's path;
    installed into a prefix other than the one the build is configured for, nothing is installed;
  * scripts/uninstall.sh leaves the prefix as it was before the install: the other program's
    files the same bytes, the user's scores and preferences as the program left them, nothing of
    Velkora's (no entry, MIME type, icon, data, program or helper; no file that names it), the
    caches describing the other program only, and no default application for the .note type;
  * into a prefix whose path holds ", \\, ; or ${, which CMake cannot install into, the install
    refuses, before it configures the build;
  * into a prefix, made by the install, whose path holds a blank and characters that need
    quoting and escaping in the entry, installed twice: the install's last words say the desktop
    does not look there (and what to set), then that it does once XDG_DATA_DIRS names it; the
    entry is valid; scripts/uninstall.sh leaves the prefix there and empty.

The build's configured install prefix is set back as it was at the end.

Exit status 0: passed; 1: failed; 77: skipped (a tool it needs is missing).
"""

import argparse
import configparser
import filecmp
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'desktop'))
from desktop_test import BODY_H, BODY_W, Desktop, Failed, log  # noqa: E402  the X and sound servers

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, '..', '..'))
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
# mimetype: xdg-open with no desktop named finds a file's type with it (where it is missing, it
# takes every .note for text/plain).
TOOLS = ('desktop-file-validate', 'update-mime-database', 'update-desktop-database', 'xdg-mime', 'xdg-open',
         'gio', 'mimetype', 'readelf', 'Xvfb', 'xdotool', 'import', 'convert', 'pulseaudio', 'pactl', 'parec')
# The list of what was installed, which the install leaves in the prefix for scripts/uninstall.sh.
RECORD = 'share/velkora/install_manifest.txt'
# Variables by which xdg-open finds a desktop named; without any, it opens files itself.
DESKTOP_NAMES = ('XDG_CURRENT_DESKTOP', 'KDE_FULL_SESSION', 'GNOME_DESKTOP_SESSION_ID', 'MATE_DESKTOP_SESSION_ID',
                 'DESKTOP_SESSION', 'LXQT_SESSION_CONFIG', 'DBUS_SESSION_BUS_ADDRESS')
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

    # Installed without their debugging information, which the build's program has.
    for rel, what in executables:
        path = os.path.join(prefix, rel)
        if os.path.isfile(path):
            check(not has_debug_info(path), '%s has no debugging information' % rel)
    check(has_debug_info(os.path.join(build, 'bin/velkora')), 'the build\'s program has its debugging information')

    # The data: every file of the build's Resources, byte for byte, and the list of what was
    # installed.
    resources = os.path.join(build, 'Resources')
    data = os.path.join(prefix, 'share/velkora')
    want, have = files_under(resources), files_under(data)
    record = os.path.relpath(RECORD, 'share/velkora')
    check(bool(want) and want | {record} == have,
          'share/velkora holds the %d files of the build\'s Resources and %s%s'
          % (len(want), record, '' if want | {record} == have else ' (missing %s; extra %s)'
             % (sorted((want | {record}) - have)[:5], sorted(have - want - {record})[:5])))
    same = [f for f in sorted(want & have)
            if filecmp.cmp(os.path.join(resources, f), os.path.join(data, f), shallow=False)]
    check(len(same) == len(want), '%d of them are the build\'s own bytes' % len(same))

    # The helper runs a command and gives its exit code (0, then 1 for false).
    helper = os.path.join(prefix, 'libexec/velkora/velkora-in-order')
    if os.access(helper, os.X_OK):
        codes = [subprocess.run([helper, '5000', '1', prog]).returncode for prog in ('true', 'false')]
        check(codes == [0, 1], 'the installed helper runs true and false with their codes: %s' % codes)


def has_debug_info(path):
    r = run(['readelf', '--section-headers', '--wide', path])
    return r.returncode == 0 and '.debug_info' in r.stdout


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
    # Its path needs no quotes, and is given none: xdg-open with no desktop named would take them
    # for part of the program's name.
    program = os.path.join(prefix, 'bin/velkora')
    check(e.get('Exec') == program + ' %F', 'Exec runs %s with the files: %s' % (program, e.get('Exec')))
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


def wait_window(opened, env, timeout=120):
    """The first visible window named Velkora, once it shows; None when the opener ends first
    with a failure, or when none shows in time."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if run(['xdotool', 'search', '--onlyvisible', '--name', '^Velkora$'], env).stdout.split():
            return True
        if opened.poll() not in (None, 0):
            return False
        time.sleep(0.2)
    return False


def check_desktop(check, prefix, build, work, mime_type):
    log('-- the desktop: types, opening a score file')
    desk = Desktop(os.path.join(build, 'bin/velkora'), work)
    # The prefix's share is the user's data folder, as ~/.local/share is for ~/.local; the
    # system's data stays where it is.
    share = os.path.join(prefix, 'share')
    desk.env.update(XDG_DATA_HOME=share, XDG_DATA_DIRS='/usr/local/share:/usr/share', GIO_USE_VFS='local')
    for name in DESKTOP_NAMES:
        desk.env.pop(name, None)
    env = desk.env
    # GNOME, Debian's desktop, asks GIO for a file's type and for the program that opens it.
    gnome = {'XDG_CURRENT_DESKTOP': 'GNOME'}

    score = os.path.join(work, 'Install check.note')
    with open(score, 'wb') as f:
        f.write(SCORE)
    for name, e in (('GNOME', dict(env, **gnome)), ('no desktop', env)):
        got = run(['xdg-mime', 'query', 'filetype', score], e).stdout.strip()
        check(got == mime_type, '%s: xdg-mime query filetype "%s": %s' % (name, os.path.basename(score), got))
        got = run(['xdg-mime', 'query', 'default', mime_type or 'text/x-none'], e).stdout.strip()
        check(got == 'velkora.desktop', '%s: xdg-mime query default %s: %s' % (name, mime_type, got))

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
        # preferences there) holding what the user's holds, opening the score named on its
        # command line.
        build_home = os.path.join(work, 'build-home')
        shutil.copytree(os.path.join(share, 'Velkora'), os.path.join(build_home, 'data', 'Velkora'))
        build_env = dict(x_env, HOME=build_home, XDG_DATA_HOME=os.path.join(build_home, 'data'),
                         XDG_CONFIG_HOME=os.path.join(build_home, 'config'))
        program = subprocess.Popen([os.path.join(build, 'bin/velkora'), score], env=build_env,
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, 'build.log'), 'w'))
        try:
            box, build_rgb, _ = window_shot(desk, x_env, 'build')
        finally:
            stop(program)
        plate = crop(picture_rgb(os.path.join(build, 'Resources/PianoBack0.png')), BODY_W, BRAND_PLATE)
        check(crop(build_rgb, box[2], body_box(box)) == plate, 'the build window\'s body shows the picture PianoBack0')

        # The installed one, as a file manager opens the score: with GNOME named, xdg-open asks gio
        # to start the program and returns; with none, it starts the program from the entry
        # itself and waits for it.
        for name, named, leaves in (('GNOME', gnome, True), ('no desktop', {}, False)):
            log('  xdg-open with %s named' % name)
            log_path = os.path.join(work, 'installed-%s.log' % name.replace(' ', '-'))
            opened = subprocess.Popen(['xdg-open', score],
                                      env=dict(x_env, QT_LOGGING_RULES='velkora.folders.debug=true', **named),
                                      stdout=subprocess.DEVNULL, stderr=open(log_path, 'w'))
            try:
                if not check(wait_window(opened, x_env), '%s: xdg-open "%s" shows a Velkora window (xdg-open: %s)'
                             % (name, os.path.basename(score), opened.poll())):
                    continue
                box2, installed_rgb, pid = window_shot(desk, x_env, 'installed-' + name.replace(' ', '-'))
                exe = os.path.realpath('/proc/%d/exe' % pid) if pid else ''
                check(exe == os.path.realpath(os.path.join(prefix, 'bin/velkora')),
                      '%s: xdg-open started the installed program: %s' % (name, exe))
                if leaves:
                    opened.wait(timeout=30)
                # The program quits as the user quits it (Ctrl+Q), so that its log is written whole.
                if pid:
                    quit_program(desk, x_env, pid)
                opened.wait(timeout=30)
                check(opened.returncode == 0, '%s: xdg-open "%s" exits with 0: %s'
                      % (name, os.path.basename(score), opened.returncode))
            finally:
                stop(opened)
            with open(log_path, errors='replace') as f:
                said = [line.strip() for line in f if line.startswith('velkora.folders:')]
            want = 'velkora.folders: installed %s resources %s in-order helper %s found' % (
                prefix, os.path.join(prefix, 'share/velkora'), os.path.join(prefix, 'libexec/velkora/velkora-in-order'))
            check(said == [want], '%s: the installed program found its resources and helper under the prefix: %s'
                  % (name, said or 'it said nothing'))

            check(box == box2, '%s: both windows stand at the same place with the same size: %s, %s'
                  % (name, box, box2))
            if box == box2:
                differing = sum(1 for i in range(0, len(build_rgb), 3) if build_rgb[i:i + 3] != installed_rgb[i:i + 3])
                check(len(build_rgb) == box[2] * box[3] * 3 and differing == 0,
                      '%s: the installed program\'s window is the build\'s, pixel for pixel (%d pixels differ)'
                      % (name, differing))
                check(crop(installed_rgb, box[2], body_box(box)) == plate,
                      '%s: the installed window\'s body shows the picture PianoBack0' % name)
    finally:
        desk.stop()


def body_box(box):
    """The brand plate in a window's pixels: the menu bar sits above the body."""
    body = (0, box[3] - BODY_H)
    return (body[0] + BRAND_PLATE[0], body[1] + BRAND_PLATE[1]) + BRAND_PLATE[2:]


def quit_program(desk, env, pid):
    """Quits the program with Ctrl+Q in its window; ends it where it has not quit in 20 s."""
    wids = run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid), '--name', '^Velkora$'], env).stdout.split()
    if wids:
        run(['xdotool', 'windowfocus', '--sync', wids[0]], env, timeout=15)
        run(['xdotool', 'key', 'ctrl+q'], env, timeout=15)
    for _ in range(200):
        if not os.path.exists('/proc/%d' % pid):
            return
        time.sleep(0.1)
    log('  the program did not quit: ended')
    os.kill(pid, signal.SIGKILL)


# ---- the install

def tree(folder):
    """Every folder and file under folder (folders with a trailing /), with the files' bytes."""
    out = {}
    for d, dirs, names in os.walk(folder):
        for n in dirs:
            out[os.path.relpath(os.path.join(d, n), folder) + '/'] = None
        for n in names:
            with open(os.path.join(d, n), 'rb') as f:
                out[os.path.relpath(os.path.join(d, n), folder)] = f.read()
    return out


def script_env(cmake, **more):
    env = dict(os.environ, PATH=os.path.dirname(cmake) + os.pathsep + os.environ.get('PATH', ''))
    env.update(more)
    return env


def install(check, cmake, build, prefix, env):
    """scripts/install-build.sh: its last lines, or None when it failed."""
    r = run([os.path.join(SOURCE, 'scripts/install-build.sh'), build, prefix], env, timeout=300)
    if not check(r.returncode == 0, 'scripts/install-build.sh %s %s' % (os.path.basename(build), prefix)):
        print(r.stdout[-3000:], r.stderr[-3000:])
        return None
    return [line for line in r.stdout.splitlines() if not line.startswith('-- ')]


def check_manifest(check, build, prefix):
    log('-- what was installed, listed')
    with open(os.path.join(build, 'install_manifest.txt')) as f:
        manifest = set(f.read().split('\n')) - {''}
    for rel in ('share/applications/velkora.desktop', 'share/mime/packages/velkora-note.xml', 'bin/velkora'):
        check(os.path.join(prefix, rel) in manifest, 'the build\'s install_manifest.txt names %s' % rel)
    record = os.path.join(prefix, RECORD)
    with open(record) as f:
        listed = set(f.read().split('\n')) - {''}
    check(manifest <= listed, 'the list left in the prefix names the %d files of install_manifest.txt%s'
          % (len(manifest), '' if manifest <= listed else ' (missing %s)' % sorted(manifest - listed)[:5]))


def check_staging(check, cmake, build, work, prefix):
    log('-- a staging folder (DESTDIR), and a prefix the build is not configured for')
    stage = os.path.join(work, 'stage')
    r = run([cmake, '--install', build], dict(os.environ, DESTDIR=stage), timeout=300)
    check(r.returncode == 0, 'DESTDIR=%s cmake --install %s%s' % (stage, build, '' if r.returncode == 0 else r.stderr[-2000:]))
    staged = os.path.join(stage, prefix.lstrip('/'))
    files = {rel: data for rel, data in tree(stage).items() if data is not None}
    leaking = sorted(rel for rel, data in files.items() if stage.encode() in data)
    check(len(files) > 100 and not leaking,
          'no file of the %d installed under %s holds its path: %s' % (len(files), stage, leaking or 'none'))
    check(os.path.isfile(os.path.join(staged, 'bin/velkora')), 'the program is staged as %s/bin/velkora' % staged)
    entry = files.get(os.path.join(prefix.lstrip('/'), 'share/applications/velkora.desktop'), b'')
    check(('\nExec=%s/bin/velkora %%F\n' % prefix).encode() in entry,
          'the staged entry runs the program in the prefix, %s/bin/velkora' % prefix)
    shutil.rmtree(stage, ignore_errors=True)

    elsewhere = os.path.join(work, 'elsewhere')
    r = run([cmake, '--install', build, '--prefix', elsewhere], timeout=300)
    check(r.returncode != 0 and 'CMAKE_INSTALL_PREFIX' in r.stderr and not os.path.exists(elsewhere),
          'cmake --install --prefix %s fails, saying how to configure for it, and installs nothing: exit %d%s'
          % (elsewhere, r.returncode, ', ' + ', '.join(sorted(tree(elsewhere))[:5]) if os.path.exists(elsewhere) else ''))


def check_refused(check, cmake, build, work):
    log('-- prefixes CMake cannot install into')
    configured = configured_prefix(build)
    for name in ('a"quote', 'a\\backslash', 'a;semicolon', 'a${HOME}variable'):
        prefix = os.path.join(work, 'refused', name)
        r = run([os.path.join(SOURCE, 'scripts/install-build.sh'), build, prefix], script_env(cmake), timeout=60)
        made = sorted(tree(os.path.join(work, 'refused'))) if os.path.exists(os.path.join(work, 'refused')) else []
        check(r.returncode != 0 and 'CMake cannot install into' in r.stderr and not made
              and configured_prefix(build) == configured,
              '%r is refused, with nothing made and the build configured as before: exit %d %s %s'
              % (name, r.returncode, r.stderr.strip(), made or ''))


def configured_prefix(build):
    with open(os.path.join(build, 'CMakeCache.txt'), errors='replace') as f:
        for line in f:
            if line.startswith('CMAKE_INSTALL_PREFIX:'):
                return line.rstrip('\n').split('=', 1)[1]
    return None


# ---- the removal, with another program's files and a user's in the prefix

OTHER_TYPE = 'application/x-other-test-score'
OTHER_ENTRY = b"""[Desktop Entry]
Type=Application
Name=Other
Exec=/bin/true %f
Icon=other
Terminal=false
MimeType=application/x-other-test-score;
"""
OTHER_MIME = b"""<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-other-test-score">
    <comment>Other score</comment>
    <glob pattern="*.otherscore"/>
  </mime-type>
</mime-info>
"""


def png(width, height):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + b'\x80\x40\x20' * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def put_others(prefix):
    """Another program installed in the prefix with its caches made, and a user's scores and
    preferences where the program keeps them (the user's data folder is the prefix's share)."""
    files = {
        'bin/other-tool': b'#!/bin/sh\nexit 0\n',
        'share/applications/other.desktop': OTHER_ENTRY,
        'share/mime/packages/other.xml': OTHER_MIME,
        'share/icons/hicolor/48x48/apps/other.png': png(48, 48),
        'share/Velkora/Velkora.json': b'{}\n',
        'share/Velkora/ScoreBox/Score00/Mine.note': SCORE,
    }
    for rel, data in files.items():
        path = os.path.join(prefix, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
    share = os.path.join(prefix, 'share')
    run(['update-mime-database', os.path.join(share, 'mime')])
    run(['update-desktop-database', os.path.join(share, 'applications')])
    if shutil.which('gtk-update-icon-cache'):
        run(['gtk-update-icon-cache', '--force', '--ignore-theme-index', '--quiet',
             os.path.join(share, 'icons/hicolor')])


def uninstall(check, prefix, env):
    r = run([os.path.join(SOURCE, 'scripts/uninstall.sh'), prefix], env, timeout=120)
    if not check(r.returncode == 0, 'scripts/uninstall.sh %s' % prefix):
        print(r.stdout[-3000:], r.stderr[-3000:])
    return r.returncode == 0


def check_removal(check, cmake, prefix, before, user_data, mime_type, work):
    log('-- the removal')
    share = os.path.join(prefix, 'share')
    env = script_env(cmake, XDG_DATA_HOME=share, XDG_DATA_DIRS='/usr/local/share:/usr/share')
    if not uninstall(check, prefix, env):
        return
    after = tree(prefix)
    # The user's files as the program left them; everything else as before the install.
    users = lambda t: {k: v for k, v in t.items() if k.startswith('share/Velkora/')}
    rest = lambda t: {k: v for k, v in t.items() if not k.startswith('share/Velkora/')}
    check(users(after) == user_data, 'the user\'s scores and preferences stay, the same bytes: %s'
          % sorted(users(after)))
    kept, was = rest(after), rest(before)
    check(set(kept) == set(was), 'the prefix holds what it held before the install%s'
          % ('' if set(kept) == set(was) else ' (left: %s; gone: %s)'
             % (sorted(set(kept) - set(was))[:8], sorted(set(was) - set(kept))[:8])))
    caches = ('share/mime/', 'share/applications/mimeinfo.cache', 'share/icons/hicolor/icon-theme.cache')
    changed = sorted(k for k in kept if k in was and kept[k] != was[k] and not k.startswith(caches))
    check(not changed, 'the other program\'s files are the same bytes: %s' % (changed or 'all'))
    naming = sorted(k for k, v in kept.items() if 'velkora' in k.lower() or (v and b'velkora' in v.lower()))
    check(not naming, 'no file or folder left names Velkora: %s' % (naming or 'none'))

    env = dict(env, GIO_USE_VFS='local', HOME=os.path.join(work, 'home'))
    for name in DESKTOP_NAMES:
        env.pop(name, None)
    score = os.path.join(work, 'Install check.note')
    other = os.path.join(work, 'Another.otherscore')
    with open(other, 'wb') as f:
        f.write(b'other\n')
    for name, e in (('GNOME', dict(env, XDG_CURRENT_DESKTOP='GNOME')), ('no desktop', env)):
        got = run(['xdg-mime', 'query', 'filetype', score], e).stdout.strip()
        check(got != mime_type, '%s: a .note file is no longer of the program\'s type: %s' % (name, got))
        got = run(['xdg-mime', 'query', 'default', mime_type or 'text/x-none'], e).stdout.strip()
        check(got == '', '%s: no application opens %s: %r' % (name, mime_type, got))
        got = run(['xdg-mime', 'query', 'filetype', other], e).stdout.strip()
        check(got == OTHER_TYPE, '%s: the other program\'s file is still of its type: %s' % (name, got))
        got = run(['xdg-mime', 'query', 'default', OTHER_TYPE], e).stdout.strip()
        check(got == 'other.desktop', '%s: and the other program still opens it: %s' % (name, got))


def check_new_prefix(check, cmake, build, work):
    log('-- a prefix the install makes, whose path needs quoting and escaping in the entry')
    prefix = os.path.join(work, "a new $prefix`here's")
    share = os.path.join(prefix, 'share')
    unread = script_env(cmake, XDG_DATA_HOME=os.path.join(work, 'home/.local/share'),
                        XDG_DATA_DIRS='/usr/local/share:/usr/share')
    said = install(check, cmake, build, prefix, unread)
    if said is None:
        return
    check(not any('the desktop lists it' in line for line in said)
          and 'the desktop does not look in %s' % share in ' '.join(said)
          and '  XDG_DATA_DIRS=%s:/usr/local/share:/usr/share' % share in said,
          'where the desktop does not read the prefix, the install says so and what to set: %s' % said)
    r = run(['desktop-file-validate', os.path.join(share, 'applications/velkora.desktop')])
    check(r.returncode == 0 and not r.stdout.strip(), 'desktop-file-validate accepts its entry %s' % r.stdout.strip())

    # Installed again, over the first, with the prefix among the system's data folders.
    read = dict(unread, XDG_DATA_DIRS='/usr/share:%s/' % share)
    said = install(check, cmake, build, prefix, read)
    if said is None:
        return
    want = 'Velkora is installed in %s: the desktop lists it, and opens .note files with it.' % prefix
    check(want in said, 'where XDG_DATA_DIRS names the prefix\'s share, the install says the desktop lists it: %s'
          % said)
    if uninstall(check, prefix, read):
        left = sorted(tree(prefix)) if os.path.isdir(prefix) else None
        check(left == [], 'the prefix is left, empty: %s' % left)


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
    configured = configured_prefix(build)
    check = Checks()
    try:
        put_others(prefix)
        before = tree(prefix)
        share = os.path.join(prefix, 'share')
        said = install(check, args.cmake, build, prefix,
                       script_env(args.cmake, XDG_DATA_HOME=share, XDG_DATA_DIRS='/usr/local/share:/usr/share'))
        if said is not None:
            want = 'Velkora is installed in %s: the desktop lists it, and opens .note files with it.' % prefix
            check(want in said, 'the install says the desktop lists it: %s' % said)
            check_layout(check, prefix, build)
            mime_type = check_entry(check, prefix)
            check_manifest(check, build, prefix)
            check_desktop(check, prefix, build, work, mime_type)
            user_data = {k: v for k, v in tree(prefix).items() if k.startswith('share/Velkora/')}
            check_staging(check, args.cmake, build, work, prefix)
            check_removal(check, args.cmake, prefix, before, user_data, mime_type, work)
            check_refused(check, args.cmake, build, work)
            check_new_prefix(check, args.cmake, build, work)
    except (Failed, subprocess.TimeoutExpired) as e:
        check(False, str(e))
    finally:
        # The build is configured for the prefix it was configured for before.
        if configured is not None:
            r = run([args.cmake, '-S', SOURCE, '-B', build, '-DCMAKE_INSTALL_PREFIX=' + configured], timeout=300)
            check(r.returncode == 0 and configured_prefix(build) == configured,
                  'the build is configured for %s again' % configured)
        if check.failures or args.keep:
            log('work folder kept:', work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    log('%d checks failed' % len(check.failures) if check.failures else 'passed')
    return 1 if check.failures else 0


if __name__ == '__main__':
    sys.exit(main())
