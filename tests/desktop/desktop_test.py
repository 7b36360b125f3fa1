#!/usr/bin/env python3
"""The real program on an X server, driven as a user drives it.

Starts a private Xvfb and a private PulseAudio sound server (a null sink whose monitor is
recorded), starts build/bin/velkora on them with HOME in a temporary folder, and with xdotool:

  * double-clicks the empty staff at 16 places (70 ms between the two clicks, 0.7 s and then
    0.5 s between places), then at 8 places on another row with the program stopped (SIGSTOP)
    for 0.6 s between the two clicks, the second one made while it is stopped, and saves the
    score: it must hold 16 notes on the one row and 8 on the other;
  * presses keys of the on-screen piano at a human pace (each key must show lit while held),
    then every one of its 61 keys at a fast pace in edit mode (the saved score must hold one
    note for each), and the piano must end with no key lit, with sound heard from it;
  * in play mode, closes a menu with Escape and chooses a menu item with Return (both piano
    keys of the JIS layout), holds a key from before a menu opens (it stays lit and sounding
    while X repeats it) and lets go of it while the menu is open, and presses a key while a
    menu is open: no key lit, no sound from what the menu took;
  * types Ctrl+S, then Escape on the save dialog: no key lit, no sound;
  * types Ctrl+O, then Escape on the open dialog: no key lit, no sound;
  * plays the score with ▶ and drags the score's scroll bar meanwhile: the window stays where
    it is, and ■ stops the playback;
  * in edit mode, after the save dialog has closed, the arrow keys step the tempo and
    what is typed goes into no field (the next saved score says so).

Whether a key is lit is read from the piano's pixels on screenshots (ImageMagick's import);
sound from the recording of the sound server's output.

Exit status 0: passed; 1: failed; 77: skipped (a tool it needs is missing).
"""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77

BODY_W, BODY_H = 1420, 585
STAFF = (120, 60)            # the score canvas, body pixels
PIANO = (35, 375, 1190, 190)  # the on-screen piano: left, top, width, height
EDIT_RADIO = (1258, 474)     # the edit-mode radio button
PLAY_RADIO = (1258, 451)     # the play-mode radio button
PLAY_BUTTON = (934, 342)     # ▶ and ■, the middles of their pictures
STOP_BUTTON = (896, 342)
SCROLL_BAR = (119, 248, 870, 10)   # the score's scroll bar: left, top, width, height
WHITE_NOTES = [36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71,
               72, 74, 76, 77, 79, 81, 83, 84, 86, 88, 89, 91, 93, 95, 96]
BLACK_NOTES = [37, 39, 0, 42, 44, 46, 0, 49, 51, 0, 54, 56, 58, 0, 61, 63, 0, 66, 68, 70, 0, 73,
               75, 0, 78, 80, 82, 0, 85, 87, 0, 90, 92, 94, 0]
RATE = 22050
LOUD = 300                   # a sample above this (of 32767) is sound; dither stays far below
# A piano note still held a second and more after it began: it dies away slowly (about 600 at
# 1.5 s, still above 130 at 5 s), while one let go falls below 20 within 0.4 s.
HELD = 60


class Failed(Exception):
    pass


_T0 = time.monotonic()


def log(*args):
    print('%5.1f' % (time.monotonic() - _T0), *args, flush=True)


def piano_point(note):
    """Where on the piano (canvas pixels) a press sounds the note."""
    if note in WHITE_NOTES:
        i = WHITE_NOTES.index(note)
        return 33 * i + 16, 160
    i = BLACK_NOTES.index(note)
    return 33 * i + 33, 80


class Recorder:
    """Records the sound server's output (the null sink's monitor) with arrival times."""

    def __init__(self, env, source):
        self.chunks = []   # (time the chunk arrived, peak of its samples)
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            ['parec', '-d', source, '--raw', '--format=s16le', '--channels=1', '--rate=%d' % RATE,
             '--latency-msec=20'],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            data = self.proc.stdout.read1(4096) if hasattr(self.proc.stdout, 'read1') else self.proc.stdout.read(4096)
            if not data:
                return
            n = len(data) // 2
            peak = 0
            if n:
                mv = memoryview(data[:2 * n]).cast('h')
                peak = max(max(mv), -min(mv))
            with self.lock:
                self.chunks.append((time.monotonic(), peak))

    def peak(self, start, end):
        with self.lock:
            return max([p for t, p in self.chunks if start <= t <= end], default=0)

    def peak_through(self, start, end, timeout=3.0):
        """The peak of what was played from start to end, once the recording has caught up
        with end: what a stalled recorder reads late, it stamps late, and the first stamp after
        end is its catching up."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                after = [t for t, _ in self.chunks if t > end]
            if after:
                return self.peak(start, min(after))
            time.sleep(0.02)
        return self.peak(start, end)

    def describe(self, start, end):
        """How the recording covered a stretch: its chunks, and the longest wait between them."""
        with self.lock:
            times = [start] + [t for t, _ in self.chunks if start <= t <= end] + [end]
        gap = max(b - a for a, b in zip(times, times[1:]))
        return '%d chunks, the longest wait %.0f ms' % (len(times) - 2, gap * 1000)

    def heard_since(self, start):
        return self.peak(start, time.monotonic() + 1) > LOUD

    def silent_within(self, timeout, quiet_for=0.4):
        """Whether the output falls silent for quiet_for seconds within timeout seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            now = time.monotonic()
            with self.lock:
                recent = [p for t, p in self.chunks if t >= now - quiet_for]
                covered = any(t <= now - quiet_for for t, _ in self.chunks)
            if covered and recent and max(recent) <= LOUD:
                return True
            time.sleep(0.05)
        return False

    def wait_silence(self, quiet_for=0.4, timeout=12.0):
        if not self.silent_within(timeout, quiet_for):
            raise Failed('the sound never died away')

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Desktop:
    def __init__(self, program, work):
        self.program = program
        self.work = work
        self.procs = []
        self.env = dict(os.environ)
        for k in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'PULSE_SERVER',
                  'SESSION_MANAGER'):
            self.env.pop(k, None)
        self.home = os.path.join(work, 'home')
        self.runtime = os.path.join(work, 'run')
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                        XDG_CONFIG_HOME=os.path.join(self.home, '.config'),
                        XDG_DATA_HOME=os.path.join(self.home, '.local', 'share'),
                        XDG_CACHE_HOME=os.path.join(self.home, '.cache'))
        self.recorder = None

    # ---- processes

    def start_x(self):
        # A display number of its own, above the low ones that people start X servers on by
        # hand; one that is taken (or taken meanwhile) makes Xvfb give up, and the next is tried.
        for display in range(40, 100):
            if os.path.exists('/tmp/.X%d-lock' % display) or os.path.exists('/tmp/.X11-unix/X%d' % display):
                continue
            r, w = os.pipe()
            xvfb = subprocess.Popen(['Xvfb', ':%d' % display, '-displayfd', str(w), '-screen', '0', '1600x900x24',
                                     '-nolisten', 'tcp', '-noreset'], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                    stderr=open(os.path.join(self.work, 'xvfb.log'), 'w'), env=self.env)
            os.close(w)
            number = b''
            with os.fdopen(r, 'rb') as f:
                while not number.endswith(b'\n'):
                    c = f.read(1)
                    if not c:
                        break
                    number += c
            if number.endswith(b'\n'):
                self.procs.append(xvfb)
                self.env['DISPLAY'] = ':' + number.decode().strip()
                log('Xvfb on display', self.env['DISPLAY'])
                return
            xvfb.wait()
        raise Failed('Xvfb did not start')

    def start_sound(self):
        socket = os.path.join(self.runtime, 'pulse-native')
        pa = subprocess.Popen(
            ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
             '--disallow-exit', '--log-target=stderr',
             '-L', 'module-null-sink sink_name=velkora_test',
             '-L', 'module-native-protocol-unix auth-anonymous=1 socket=' + socket],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, 'pulseaudio.log'), 'w'), env=self.env)
        self.procs.append(pa)
        self.env['PULSE_SERVER'] = 'unix:' + socket
        deadline = time.monotonic() + 10
        while subprocess.run(['pactl', 'info'], env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > deadline or pa.poll() is not None:
                raise Failed('the sound server did not start')
            time.sleep(0.1)
        self.recorder = Recorder(self.env, 'velkora_test.monitor')

    def start_program(self):
        env = dict(self.env, QT_QPA_PLATFORM='xcb')
        if 'ASAN_OPTIONS' in env:
            # In the sanitized suite: libxkbcommon-x11 copies the X server's keymap names with
            # strndup from replies that hold no terminating zero, which strict string checks
            # take for an overflow inside that library. Our own code is checked as everywhere.
            env['ASAN_OPTIONS'] += ':strict_string_checks=0'
        # What the key state and the sound output did, in the log kept when a check fails.
        env.setdefault('QT_LOGGING_RULES', 'velkora.keys.debug=true;velkora.sound.output.debug=true;'
                       'velkora.sound.stream.debug=true')
        log_path = os.path.join(self.work, 'velkora.log')
        self.app = subprocess.Popen([self.program], env=env, stdout=subprocess.DEVNULL,
                                    stderr=open(log_path, 'w'))
        self.procs.append(self.app)
        try:
            # A sanitized build on a busy machine may take many seconds to show its window.
            out = self.xdo('search', '--sync', '--onlyvisible', '--pid', str(self.app.pid), '--name',
                           '^Velkora$', timeout=120)
        except Failed:
            if self.app.poll() is not None:
                with open(log_path, errors='replace') as f:
                    print(f.read()[-4000:], flush=True)
                raise Failed('the program ended (status %d) before its window showed' % self.app.returncode)
            raise
        self.wid = out.split()[0]
        geo = dict(line.split('=', 1) for line in
                   self.xdo('getwindowgeometry', '--shell', self.wid).split() if '=' in line)
        x, y, h = int(geo['X']), int(geo['Y']), int(geo['HEIGHT'])
        self.window_left, self.window_top = x, y
        # The menu bar sits above the body.
        self.origin = (x, y + h - BODY_H)
        log('window', self.wid, 'body at', self.origin)
        self.focus()

    def stop(self):
        if self.recorder:
            self.recorder.stop()
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in reversed(self.procs):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    # ---- input and output

    def xdo(self, *args, timeout=15):
        try:
            r = subprocess.run(['xdotool', *args], env=self.env, capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failed('xdotool %s timed out' % ' '.join(args))
        if r.returncode != 0:
            raise Failed('xdotool %s failed: %s' % (' '.join(args), r.stderr.strip()))
        return r.stdout

    def focus(self):
        # A window manager gives the keyboard back to the window when a dialog closes; here
        # there is none, so the test does it.
        self.xdo('windowfocus', '--sync', self.wid)

    def position(self):
        """Where the program's window stands on the screen."""
        geo = dict(line.split('=', 1) for line in
                   self.xdo('getwindowgeometry', '--shell', self.wid).split() if '=' in line)
        return int(geo['X']), int(geo['Y'])

    def at(self, x, y, base=(0, 0)):
        """Screen coordinates of body pixels (x, y) measured from base."""
        return str(self.origin[0] + base[0] + x), str(self.origin[1] + base[1] + y)

    def shot(self, x, y, w, h):
        """The RGB bytes of a rectangle of the body."""
        sx, sy = self.origin[0] + x, self.origin[1] + y
        r = subprocess.run(['import', '-silent', '-window', 'root', '-crop', '%dx%d+%d+%d' % (w, h, sx, sy),
                            '-depth', '8', 'rgb:-'], env=self.env, capture_output=True, timeout=20)
        if r.returncode != 0 or len(r.stdout) != w * h * 3:
            raise Failed('screenshot failed: %s' % r.stderr.decode(errors='replace').strip())
        return r.stdout

    def piano_shot(self):
        return self.shot(*PIANO)

    def save_shot(self, name):
        path = os.path.join(self.work, name + '.png')
        subprocess.run(['import', '-silent', '-window', 'root', path], env=self.env, timeout=20)
        return path

    def windows(self):
        """The program's windows on screen, by id, with their names."""
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(self.app.pid), '--name', ''],
                           env=self.env, capture_output=True, text=True)
        out = {}
        for wid in r.stdout.split():
            n = subprocess.run(['xdotool', 'getwindowname', wid], env=self.env, capture_output=True)
            if n.returncode == 0:
                out[wid] = n.stdout.decode('utf-8', errors='replace').strip()
        return out

    def wait_dialog(self, title, timeout=20):
        """Waits for the program's window of that name and gives it the keyboard."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for wid, name in self.windows().items():
                if wid != self.wid and name == title:
                    self.xdo('windowfocus', '--sync', wid)
                    return wid
            time.sleep(0.05)
        raise Failed('no window named %s appeared' % title)

    def wait_gone(self, wid, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if wid not in self.windows():
                return
            time.sleep(0.05)
        raise Failed('the dialog did not close')


class Buttons:
    """Presses and releases of the pointer's button made through XTest from this process, so
    that they reach the X server at once, with no program started between them."""

    def __init__(self, display):
        try:
            self.x11 = ctypes.CDLL('libX11.so.6')
            self.xtst = ctypes.CDLL('libXtst.so.6')
        except OSError as e:
            raise Failed('libX11 or libXtst is missing: %s' % e)
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failed('cannot open the display %s' % display)

    def click(self, button=1):
        """A click where the pointer stands; returns once the X server has taken (and stamped) it."""
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        self.x11.XSync(self.dpy, 0)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


def lit_keys(desk, shot, reference):
    """The notes whose key differs from the reference picture of the piano."""
    w = PIANO[2]
    changed = []
    for note in WHITE_NOTES + [n for n in BLACK_NOTES if n]:
        x, y = piano_point(note)
        off = (y * w + x) * 3
        if shot[off:off + 3] != reference[off:off + 3]:
            changed.append(note)
    if shot != reference and not changed:
        changed.append('(pixels elsewhere on the piano)')
    return changed


def saved_score(desk, name):
    """Saves the score through the save dialog; returns the file's text."""
    path = os.path.join(desk.home, name + '.note')
    desk.xdo('key', '--clearmodifiers', 'ctrl+s')
    dialog = desk.wait_dialog('名前を付けて保存')
    desk.xdo('key', 'ctrl+a')
    desk.xdo('type', '--delay', '4', path)
    desk.xdo('key', 'Return')
    deadline = time.monotonic() + 10
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise Failed('the score was not saved to %s' % path)
        time.sleep(0.05)
    desk.wait_gone(dialog)
    desk.focus()
    time.sleep(0.2)
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def piano_at_rest(desk, reference, timeout=5.0):
    """Waits for the piano to show every key at rest; gives the keys still lit at the end."""
    deadline = time.monotonic() + timeout
    while True:
        lit = lit_keys(desk, desk.piano_shot(), reference)
        if not lit or time.monotonic() > deadline:
            return lit
        time.sleep(0.1)


def cells(score_text):
    """The note cells of a score line: (Left, Top, noteNo, velocity digit) of each record."""
    out = []
    for record in score_text.split(';', 1)[0].split():
        f = record.split(',')
        if len(f) != 11:
            raise Failed('a cell record of the saved score has %d fields: %r' % (len(f), record))
        out.append((int(f[0]), int(f[1]), int(f[3]), f[8]))
    return out


def run(program, keep):
    work = tempfile.mkdtemp(prefix='velkora-desktop-')
    desk = Desktop(program, work)
    failures = []

    def check(ok, what):
        log(('ok    ' if ok else 'FAIL  ') + what)
        if not ok:
            failures.append(what)

    # The program's log tells the steady clock's milliseconds; this log counts from here.
    log('the steady clock reads %.1f ms' % (_T0 * 1000))
    try:
        desk.start_x()
        desk.start_sound()
        begun = time.monotonic()
        desk.start_program()
        rec = desk.recorder
        log('window up in %.1f s' % (time.monotonic() - begun))

        # The piano at rest, once the window has settled.
        reference = desk.piano_shot()
        while True:
            time.sleep(0.3)
            again = desk.piano_shot()
            if again == reference:
                break
            reference = again

        # Sound is up once a press on the piano is heard (the sounds load after the window shows).
        deadline = time.monotonic() + 25
        c4 = piano_point(60)
        while True:
            t = time.monotonic()
            desk.xdo('mousemove', *desk.at(*c4, base=PIANO[:2]), 'mousedown', '1', 'sleep', '0.15', 'mouseup', '1')
            time.sleep(0.5)
            if rec.heard_since(t):
                break
            if time.monotonic() > deadline:
                raise Failed('no sound came from a press on the piano')
        log('sound up after %.1f s' % (time.monotonic() - begun))

        # ---- keys a menu takes, in play mode: Escape (F#2 on the JIS layout) closing the menu
        # bar's first menu, Return (C6) choosing the title of the staff's menu; while held and
        # after, no key lit and no sound
        menubar = (40, (desk.origin[1] - desk.window_top) // 2)
        for name, opening, closing in (('Escape on the menu bar', menubar, 'Escape'),
                                       ('Return on the staff menu', None, 'Return')):
            rec.wait_silence()
            start = time.monotonic()
            if opening:
                desk.xdo('mousemove', str(desk.window_left + opening[0]), str(desk.window_top + opening[1]),
                         'click', '1')
            else:
                desk.xdo('mousemove', *desk.at(700, 100, base=STAFF), 'click', '3')
            time.sleep(0.6)
            if closing == 'Return':
                desk.xdo('key', 'Down')
                time.sleep(0.2)
            desk.xdo('keydown', closing)
            time.sleep(0.3)
            lit_held = lit_keys(desk, desk.piano_shot(), reference)
            if closing == 'Return':
                # Held on, Return repeats once the menu has closed, and each repeat lets every
                # key of both players go while the output stands still: the key pressed next
                # (Z, below) must sound all the same.
                time.sleep(2.0)
            desk.xdo('keyup', closing)
            time.sleep(0.6)   # what the program sounded has reached the recording
            peak = rec.peak(start, time.monotonic())
            check(lit_held == [], '%s lights no key %s' % (name, lit_held or ''))
            check(peak <= LOUD, '%s sounds no note (peak %d)' % (name, peak))
        # Z (F3) held before the staff's menu opens sounds on, lit, while X repeats it under the
        # open menu, and let go while the menu is open ends its note; X pressed while the menu
        # is open and let go after Escape has closed it plays nothing.
        desk.xdo('mousemove', *desk.at(700, 100, base=STAFF), 'keydown', 'z')
        time.sleep(0.3)
        desk.xdo('click', '3')
        time.sleep(1.2)
        now = time.monotonic()
        peak = rec.peak_through(now - 0.6, now)
        lit_held = lit_keys(desk, desk.piano_shot(), reference)
        check(lit_held == [53], 'a key held through a menu stays lit %s' % lit_held)
        # Still sounding, if dying away: had the menu let it go as it opened, it would have
        # died out a good while before; a busy machine that delays the steps by a second or
        # two finds it sounding all the same.
        check(peak > HELD, 'a key held through a menu sounds on (peak %d%s)'
              % (peak, '' if peak > HELD else '; the recording: ' + rec.describe(now - 0.6, now)))
        desk.xdo('keyup', 'z')
        rec.wait_silence()
        start = time.monotonic()
        desk.xdo('keydown', 'x')
        time.sleep(0.3)
        desk.xdo('key', 'Escape')
        time.sleep(0.3)
        lit_held = lit_keys(desk, desk.piano_shot(), reference)
        desk.xdo('keyup', 'x')
        time.sleep(0.6)
        peak = rec.peak(start, time.monotonic())
        check(lit_held == [], 'a key pressed while a menu is open lights no key %s' % (lit_held or ''))
        check(peak <= LOUD, 'a key pressed while a menu is open sounds no note (peak %d)' % peak)
        lit = piano_at_rest(desk, reference)
        check(lit == [], 'a key let go while a menu is open goes dark %s' % (lit or ''))

        # ---- double-clicks on the empty staff
        lefts = [136, 168, 200, 232, 280, 312, 344, 376, 424, 456, 488, 520, 568, 600, 632, 664]
        chain = []
        for i, left in enumerate(lefts):
            cx, cy = left - 116, 78   # canvas pixels: the cell snaps to (left, 120)
            chain += ['mousemove', *desk.at(cx, cy, base=STAFF), 'mousedown', '1', 'mouseup', '1', 'sleep', '0.07',
                      'mousedown', '1', 'mouseup', '1', 'sleep', '0.7' if i < 8 else '0.5']
        t0 = time.monotonic()
        desk.xdo(*chain, timeout=60)
        log('16 double-clicks took %.1f s' % (time.monotonic() - t0))

        # ---- double-clicks on the staff while the program stalls: after the first click (given
        # 0.1 s to be handled) the program is stopped, the second click is made 0.1 s after the
        # first and waits in the X server with its stamp, and the program goes on 0.6 s later.
        # The two presses are 0.1 s apart as made, though handled 0.7 s apart.
        stalled = lefts[:8]
        buttons = Buttons(desk.env['DISPLAY'])
        try:
            for left in stalled:
                cx, cy = left - 116, 120   # the cell snaps to (left, 162)
                desk.xdo('mousemove', '--sync', *desk.at(cx, cy, base=STAFF))
                time.sleep(0.3)
                buttons.click()
                time.sleep(0.1)
                desk.app.send_signal(signal.SIGSTOP)
                try:
                    buttons.click()
                    time.sleep(0.6)
                finally:
                    desk.app.send_signal(signal.SIGCONT)
                time.sleep(0.5)
        finally:
            buttons.close()
        desk.xdo('mousemove', *desk.at(700, 30))
        rec.wait_silence()

        # ---- Ctrl+S, then Escape on the save dialog; Ctrl+O, then Escape on the open dialog
        for shortcut, name, title in (('ctrl+s', 'Ctrl+S', '名前を付けて保存'), ('ctrl+o', 'Ctrl+O', '開く')):
            start = time.monotonic()
            desk.xdo('key', '--clearmodifiers', shortcut)
            dialog = desk.wait_dialog(title)
            time.sleep(0.3)
            desk.xdo('key', 'Escape')
            desk.wait_gone(dialog)
            desk.focus()
            lit = piano_at_rest(desk, reference)
            time.sleep(0.6)   # what the program sounded has reached the recording
            peak = rec.peak(start, time.monotonic())
            check(lit == [], '%s then Escape leaves no key lit %s' % (name, lit or ''))
            check(peak <= LOUD, '%s then Escape sounds no note (peak %d)' % (name, peak))

        # ---- the staff's notes, saved
        staff = cells(saved_score(desk, 'staff'))
        entered = sorted(left for left, top, key, ve in staff if ve != '0' and top == 120)
        check(entered == lefts, '16 double-clicks on the staff entered %d notes, at %s' % (len(entered), entered))
        entered = sorted(left for left, top, key, ve in staff if ve != '0' and top == 162)
        check(entered == stalled, '8 double-clicks on the staff, each with the program stopped between its '
              'two clicks, entered %d notes, at %s' % (len(entered), entered))
        others = [cell for cell in staff if cell[3] == '0' or cell[1] not in (120, 162)]
        check(others == [], 'the double-clicks on the staff entered nothing else %s' % (others or ''))

        # ---- the piano at a human pace: each key lit while held, at rest after
        unlit_after = True
        all_lit = True
        start = time.monotonic()
        for note in (36, 49, 60, 61, 67, 70, 84, 96):
            x, y = piano_point(note)
            desk.xdo('mousemove', *desk.at(x, y, base=PIANO[:2]), 'mousedown', '1')
            held_since = time.monotonic()
            while note not in lit_keys(desk, desk.piano_shot(), reference):
                if time.monotonic() - held_since > 3:
                    all_lit = False
                    log('      key %d was not lit while held' % note)
                    break
                time.sleep(0.03)
            time.sleep(max(0.0, 0.15 - (time.monotonic() - held_since)))
            desk.xdo('mouseup', '1')
            time.sleep(0.15)
        desk.xdo('mousemove', *desk.at(700, 30))
        lit = piano_at_rest(desk, reference)
        check(all_lit, 'at a human pace every pressed key shows lit while held')
        check(lit == [], 'at a human pace no key stays lit %s' % (lit or ''))
        check(rec.heard_since(start), 'at a human pace the piano sounds')

        # ---- every key at a fast pace, in edit mode: each press enters its note
        desk.xdo('mousemove', *desk.at(*EDIT_RADIO), 'click', '1')
        time.sleep(0.3)
        notes = WHITE_NOTES + [n for n in BLACK_NOTES if n]
        chain = []
        for note in notes:
            x, y = piano_point(note)
            chain += ['mousemove', *desk.at(x, y, base=PIANO[:2]), 'mousedown', '1', 'mouseup', '1', 'sleep', '0.03']
        start = time.monotonic()
        desk.xdo(*chain, timeout=60)
        log('61 presses took %.1f s' % (time.monotonic() - start))
        desk.xdo('mousemove', *desk.at(700, 30))
        lit = piano_at_rest(desk, reference)
        check(lit == [], 'at a fast pace no key stays lit %s' % (lit or ''))
        check(rec.heard_since(start), 'at a fast pace the piano sounds')

        # ---- while the score plays, a drag on its scroll bar moves nothing, and ■ stops
        where = desk.position()
        start = time.monotonic()
        desk.xdo('mousemove', *desk.at(*PLAY_BUTTON), 'click', '1')
        deadline = time.monotonic() + 10
        while not rec.heard_since(start) and time.monotonic() < deadline:
            time.sleep(0.05)
        check(rec.heard_since(start), '▶ plays the score')
        bar_x, bar_y, bar_w, bar_h = SCROLL_BAR
        chain = ['mousemove', *desk.at(bar_x + 40, bar_y + bar_h // 2), 'sleep', '0.3', 'mousedown', '1']
        for step in range(1, 9):
            chain += ['sleep', '0.05', 'mousemove', *desk.at(bar_x + 40 + 35 * step, bar_y + bar_h // 2 + 4 * step)]
        desk.xdo(*chain, 'sleep', '0.1', 'mouseup', '1')
        time.sleep(0.3)
        moved_to = desk.position()
        check(moved_to == where, 'a drag on the scroll bar while the score plays leaves the window at %s (now %s)'
              % (where, moved_to))
        desk.xdo('mousemove', *desk.at(*STOP_BUTTON), 'click', '1')
        check(rec.silent_within(4), '■ stops the playback after the drag')
        desk.xdo('mousemove', *desk.at(700, 30))

        piano_score = cells(saved_score(desk, 'piano'))
        keys = [key for left, top, key, ve in piano_score[len(staff):]]
        check(keys == notes, 'the 61 fast presses entered %d notes%s'
              % (len(keys), '' if keys == notes else ': ' + ' '.join(map(str, keys))))

        # ---- in edit mode, once the save dialog has closed, the keys are the window's again
        desk.xdo('key', '--delay', '60', 'Right', 'Right', 'x')
        time.sleep(0.3)
        fields = saved_score(desk, 'keys').rstrip('\r\n').split(';')
        tempo = fields[5] if len(fields) == 9 else '?'
        composer = fields[2] if len(fields) == 9 else '?'
        check(tempo == '9', 'after the save dialog, two presses on → step the tempo from 7 to 9 (%s)' % tempo)
        check(composer == '作曲家/解説', 'after the save dialog, a typed x goes into no field (composer %r)' % composer)
        desk.xdo('mousemove', *desk.at(*PLAY_RADIO), 'click', '1')
    except Failed as e:
        log('FAIL  ' + str(e))
        failures.append(str(e))
    finally:
        if failures:
            try:
                log('screenshot:', desk.save_shot('failure'))
            except Exception:
                pass
        desk.stop()
        if failures or keep:
            log('work folder kept:', work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('program', help='the velkora executable')
    ap.add_argument('--keep', action='store_true', help='keep the work folder')
    args = ap.parse_args()
    missing = [t for t in ('Xvfb', 'xdotool', 'import', 'pulseaudio', 'pactl', 'parec') if not shutil.which(t)]
    if missing:
        print('SKIP: the desktop test needs %s (scripts/install-deps.sh installs them)' % ', '.join(missing))
        return SKIP
    if not os.access(args.program, os.X_OK):
        print('FAIL  no program at %s' % args.program)
        return 1
    # Stopped from outside (a test runner's time limit): still stop the X server, the sound
    # server and the program.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    t = time.monotonic()
    status = run(os.path.abspath(args.program), args.keep)
    log('%s in %.1f s' % ('passed' if status == 0 else 'failed', time.monotonic() - t))
    return status


if __name__ == '__main__':
    sys.exit(main())
