#!/usr/bin/env python3
"""The installed desktop entry's Exec, for programs installed under every kind of folder name.

For each row, a stand-in program (a shell script noting how it was started) is put in
<folder>/bin/velkora, and cmake/desktop_entry.cmake writes the entry for it, as the build does for
its prefix. Then:

  * the Exec line is exactly the row's: the path as it is where it holds none of the reserved
    characters of the Desktop Entry Specification, quoted where it does, with ", `, $ and \\
    escaped inside the quotes and then every \\ doubled for the file's strings, and % as %%;
  * every other line is the template's (resources/velkora.desktop.in);
  * desktop-file-validate accepts the entry;
  * gio launch, which reads entries as GNOME does (GLib), starts the program at that path with
    the file given to it.

Exit status 0: passed; 1: failed; 77: skipped (cmake, desktop-file-validate or gio is missing).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, '..', '..', 'cmake', 'desktop_entry.cmake')
TEMPLATE = os.path.join(HERE, '..', '..', 'resources', 'velkora.desktop.in')
SKIP = 77

# name, the folder's name (under a temporary folder, written {top} in the Exec), the Exec line
# expected, whether GLib can start it. GLib 2.74 looks for the program of an entry before it takes
# %% for %, so it finds no program under a folder whose name holds a %: no opener starts one.
ROWS = [
    ('no reserved character', 'prefix', r'Exec={top}/prefix/bin/velkora %F', True),
    ('Japanese and other characters that need no quoting', '楽譜+=,.@:!', r'Exec={top}/楽譜+=,.@:!/bin/velkora %F', True),
    ('a blank', 'my programs', r'Exec="{top}/my programs/bin/velkora" %F', True),
    ('a tab', 'a\tb', r'Exec="{top}/a\tb/bin/velkora" %F', True),
    ('reserved characters kept as they are inside quotes', "it's ~<a>|&;*?#()", r'''Exec="{top}/it's ~<a>|&;*?#()/bin/velkora" %F''', True),
    ('a double quote', 'say "hi"', r'Exec="{top}/say \\"hi\\"/bin/velkora" %F', True),
    ('a backtick', 'a`b', r'Exec="{top}/a\\`b/bin/velkora" %F', True),
    ('a dollar sign', '$HOME', r'Exec="{top}/\\$HOME/bin/velkora" %F', True),
    ('a backslash', r'a\b', r'Exec="{top}/a\\\\b/bin/velkora" %F', True),
    ('a backslash before a dollar sign', r'\$x', r'Exec="{top}/\\\\\\$x/bin/velkora" %F', True),
    ('a percent sign', '100%', r'Exec={top}/100%%/bin/velkora %F', False),
]


def main():
    missing = [t for t in ('cmake', 'desktop-file-validate', 'gio') if not shutil.which(t)]
    if missing:
        print('SKIP: the desktop entry test needs %s' % ', '.join(missing))
        return SKIP
    with open(TEMPLATE, encoding='utf-8') as f:
        template = f.read().splitlines()
    failures = []

    def check(ok, what):
        print(('  ok  ' if ok else 'FAIL  ') + what, flush=True)
        if not ok:
            failures.append(what)
        return ok

    with tempfile.TemporaryDirectory(prefix='velkora-entry-') as top:
        for i, (name, folder, want, launches) in enumerate(ROWS):
            print('-- %s: %r' % (name, folder))
            bin_dir = os.path.join(top, folder, 'bin')
            os.makedirs(bin_dir)
            program = os.path.join(bin_dir, 'velkora')
            started = os.path.join(top, 'started-%d' % i)
            with open(program, 'w') as f:
                f.write('#!/bin/sh\nprintf "%%s\\0" "$0" "$@" > "%s"\n' % started)
            os.chmod(program, 0o755)
            entry = os.path.join(top, 'entry-%d' % i, 'velkora.desktop')
            r = subprocess.run(['cmake', '-DOUTPUT=' + entry, '-DPROGRAM=' + program, '-P', SCRIPT],
                               capture_output=True, text=True, timeout=60)
            if not check(r.returncode == 0 and os.path.isfile(entry), 'cmake writes the entry %s' % r.stderr.strip()):
                continue
            with open(entry, encoding='utf-8') as f:
                lines = f.read().splitlines()
            execs = [line for line in lines if line.startswith('Exec=')]
            want = want.replace('{top}', top)
            check(execs == [want], 'Exec: %s' % execs)
            check([line for line in lines if not line.startswith('Exec=')]
                  == [line for line in template if not line.startswith('Exec=')],
                  'the other lines are the template\'s')
            r = subprocess.run(['desktop-file-validate', entry], capture_output=True, text=True, timeout=60)
            check(r.returncode == 0 and not r.stdout.strip(), 'desktop-file-validate accepts it %s' % r.stdout.strip())
            if not launches:
                continue
            score = os.path.join(top, 'A score.note')
            env = dict(os.environ)
            env.pop('DISPLAY', None)
            r = subprocess.run(['gio', 'launch', entry, score], capture_output=True, text=True, env=env, timeout=60)
            deadline = time.monotonic() + 10
            while not os.path.exists(started) and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.1)
            argv = open(started, 'rb').read().decode().split('\0')[:-1] if os.path.exists(started) else []
            check(r.returncode == 0 and argv == [program, score],
                  'gio launch starts %r with the score: %s %s' % (program, argv, r.stderr.strip()))

    print('%d checks failed' % len(failures) if failures else 'passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
