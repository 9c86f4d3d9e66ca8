#!/usr/bin/env python3
"""make bench-web: the web build in headless Chromium, beside the native
program measured by fv-bench in the same run. For the page: page load to the
first green frame, the frames the program draws per second, and the CPU the
browser spends on it, beside the same browser showing an empty page. Writes a
Markdown table; fails only when a run does."""
import argparse
import os
import statistics
import subprocess
import sys
import time

# No __pycache__ left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fvweb

# Counts the program's frames (Emscripten's SDL draws SDL_FillRect on the
# screen straight onto the canvas, and SDL_Flip has nothing left to do; a
# locked surface goes through putImageData) and notes when the first green one lands, in milliseconds
# since navigation started.
COUNTER = """(() => {
  window.fvBench = {frames: 0, firstGreen: null};
  var proto = CanvasRenderingContext2D.prototype, green = %s;
  function counted(draw) {
    return function() {
      draw.apply(this, arguments);
      if (this.canvas.id != 'canvas')
        return;
      fvBench.frames++;
      var c = this.canvas;
      if (fvBench.firstGreen === null && green(this.getImageData(c.width >> 1, c.height >> 1, 1, 1).data, 0))
        fvBench.firstGreen = performance.now();
    };
  }
  proto.fillRect = counted(proto.fillRect);
  proto.putImageData = counted(proto.putImageData);
})();""" % fvweb.GREEN_AT

TICK = os.sysconf('SC_CLK_TCK')


def descendants(root):
    children = {}
    for d in os.listdir('/proc'):
        if d.isdigit():
            try:
                with open('/proc/%s/stat' % d) as f:
                    ppid = int(f.read().rsplit(')', 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(d))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += children.get(pid, [])
    return found


def cpu(root, kind=None):
    """Seconds of CPU, user and system, of root and all its descendants, or
    of those among them started as --type=kind."""
    total = 0
    for pid in descendants(root):
        if kind:
            try:
                # Chromium rewrites its children's command lines into one string.
                with open('/proc/%d/cmdline' % pid, 'rb') as f:
                    if ('--type=%s ' % kind).encode() not in f.read().replace(b'\0', b' ') + b' ':
                        continue
            except OSError:
                continue
        try:
            with open('/proc/%d/stat' % pid) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / TICK


def steady(browser, page, seconds):
    """(frames per second, browser CPU, the renderers' CPU), CPU in % of one
    core, over seconds."""
    pid = browser.proc.pid
    f0 = page.evaluate('fvBench.frames') if page else 0
    c0, r0, t0 = cpu(pid), cpu(pid, 'renderer'), time.monotonic()
    time.sleep(seconds)
    f1 = page.evaluate('fvBench.frames') if page else 0
    c1, r1, t1 = cpu(pid), cpu(pid, 'renderer'), time.monotonic()
    t = t1 - t0
    return (f1 - f0) / t, 100 * (c1 - c0) / t, 100 * (r1 - r0) / t


def one_run(server, seconds):
    browser = fvweb.Browser()
    try:
        blank = browser.page(server.origin + '/vide.html')
        _, idle, _ = steady(browser, None, seconds)
        blank.send('Page.close')
        target = browser.send('Target.createTarget', {'url': 'about:blank'})['targetId']
        session = browser.send('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        browser.send('Page.enable', session=session)
        browser.send('Page.addScriptToEvaluateOnNewDocument', {'source': COUNTER}, session=session)
        page = fvweb.Page(browser, session, server.url)
        if not page.wait('fvBench.firstGreen !== null', 30):
            raise RuntimeError('the canvas never turned green')
        start = page.evaluate('fvBench.firstGreen')
        fps, busy, renderer = steady(browser, page, seconds)
        page.key('Escape', 'Escape', 27)
        if page.wait_status(20) != '0':
            raise RuntimeError('the program did not end with status 0 on Escape')
        return start, fps, busy, renderer, idle
    finally:
        browser.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--web', required=True)
    ap.add_argument('--native-table', help='fv-bench\'s Markdown output, shown beside')
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--steady', type=float, default=5)
    ap.add_argument('--out', required=True)
    args = ap.parse_args()

    server = fvweb.Server(args.web, {'/vide.html': b'<!doctype html><title>vide</title>'})
    runs = []
    try:
        for i in range(args.runs):
            runs.append(one_run(server, args.steady))
            print('run %d: first green frame %.0f ms, %.1f frames/s, browser CPU %.1f %% '
                  '(renderer %.1f %%; empty page %.1f %%)'
                  % ((i + 1,) + runs[-1]), flush=True)
    finally:
        server.close()

    start, fps, busy, renderer, idle = (statistics.median(r[i] for r in runs) for i in range(5))
    version = subprocess.run([fvweb.find_chromium(), '--headless', '--version'], capture_output=True,
                             text=True).stdout.strip() or 'chromium'
    emcc = open(os.path.join(args.web, 'emscripten-version.txt')).read().strip() \
        if os.path.exists(os.path.join(args.web, 'emscripten-version.txt')) else ''
    table = ['## The web build, %s%s' % (version, ', Emscripten ' + emcc if emcc else ''), '',
             'Medians of %d runs, each in a fresh headless browser; frames and CPU over %g s.'
             % (args.runs, args.steady), '',
             '| Figure | The page | An empty page |', '|---|---|---|',
             '| Page load to first green frame | %.0f ms | |' % start,
             '| Frames drawn per second | %.1f | |' % fps,
             '| Browser CPU, all its processes (%% of one core) | %.1f | %.1f |' % (busy, idle),
             '| of which the page\'s renderer | %.1f | |' % renderer, '']
    if args.native_table and os.path.exists(args.native_table):
        table += ['## The native program, fv-bench in the same run', '',
                  open(args.native_table).read().strip(), '']
    text = '\n'.join(table)
    print(text)
    with open(args.out, 'w') as f:
        f.write(text)


main()
