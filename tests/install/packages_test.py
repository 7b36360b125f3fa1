#!/usr/bin/env python3
"""The Debian packages of scripts/install-deps.sh: what ./run.sh and scripts/install.sh install.

  * `install-deps.sh --list run` and `--list tests` print their sets and install nothing (apt-get,
    sudo and dpkg-query are not even asked);
  * the run set is part of the tests' set (./test.sh builds the program too);
  * the run set holds no sound server, print server or printer, X server or test tool, and
    neither does what its packages depend on, as apt resolves it here (apt-cache depends,
    without recommendations, as install-deps.sh installs).

Exit status 0: passed; 1: failed.
"""

import fnmatch
import os
import shutil
import stat
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'install-deps.sh')

# What a musician who only wants the program must not get.
TEST_ONLY = {
    'sound server': ('pulseaudio', 'pipewire', 'pipewire-*', 'wireplumber'),
    'print server or printer': ('cups', 'cups-*', 'printer-driver-*', 'ghostscript'),
    'X server': ('xvfb', 'xserver-*', 'xauth'),
    'test tool': ('xdotool', 'imagemagick', 'imagemagick-*', 'poppler-utils', 'pulseaudio-utils',
                  'python3-mido', 'fluidsynth', 'vmpk', 'clang', 'clang-*', 'libclang-rt-*', 'llvm'),
}


def test_only(packages):
    return sorted('%s (%s)' % (p, kind) for p in packages for kind, patterns in TEST_ONLY.items()
                  if any(fnmatch.fnmatchcase(p, pattern) for pattern in patterns))


def listed(name, env=None):
    r = subprocess.run(['bash', SCRIPT, '--list', name], capture_output=True, text=True, env=env, timeout=60)
    return r.returncode, r.stdout.split(), r.stderr


def main():
    failures = []

    def check(ok, what):
        print(('  ok  ' if ok else 'FAIL  ') + what, flush=True)
        if not ok:
            failures.append(what)

    # Listing asks no package tool: each of them, first on PATH, only notes that it was run.
    with tempfile.TemporaryDirectory(prefix='velkora-packages-') as work:
        called = os.path.join(work, 'called')
        for tool in ('apt-get', 'sudo', 'dpkg-query'):
            path = os.path.join(work, tool)
            with open(path, 'w') as f:
                f.write('#!/bin/sh\necho %s >> "%s"\nexit 1\n' % (tool, called))
            os.chmod(path, stat.S_IRWXU)
        env = dict(os.environ, PATH=work + os.pathsep + os.environ.get('PATH', ''))
        code_run, run, err_run = listed('run', env)
        code_tests, tests, err_tests = listed('tests', env)
        asked = open(called).read().split() if os.path.exists(called) else []
    check(code_run == 0 and code_tests == 0 and not err_run and not err_tests,
          '--list run and --list tests exit 0 and say nothing else: %d %d %s%s'
          % (code_run, code_tests, err_run.strip(), err_tests.strip()))
    check(not asked, 'listing runs no package tool: %s' % (sorted(set(asked)) or 'none'))
    check(bool(run) and len(run) == len(set(run)), 'the run set lists %d packages, each once' % len(run))
    check(set(run) <= set(tests), 'the tests\' set holds the run set (missing: %s)' % sorted(set(run) - set(tests)))
    check(bool(test_only(tests)), 'the tests\' set holds the test-only packages: %d of them' % len(test_only(tests)))

    found = test_only(run)
    check(not found, 'the run set holds no test-only package: %s' % (found or 'none'))

    if shutil.which('apt-cache') and run:
        r = subprocess.run(['apt-cache', 'depends', '--recurse', '--no-recommends', '--no-suggests', '--no-conflicts',
                            '--no-breaks', '--no-replaces', '--no-enhances'] + run,
                           capture_output=True, text=True, timeout=300)
        closure = {line.strip().strip('<>') for line in r.stdout.splitlines() if line and not line.startswith(' ')}
        found = test_only(closure)
        check(r.returncode == 0 and len(closure) > len(run) and not found,
              'what the run set depends on (%d packages, as apt-cache resolves it) holds no test-only package: %s'
              % (len(closure), found or 'none'))
    else:
        print('  --  apt-cache is missing: the run set\'s dependencies are not looked at')

    print('%d checks failed' % len(failures) if failures else 'passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
