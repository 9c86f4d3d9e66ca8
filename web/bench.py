#!/usr/bin/env python3
"""make bench-web: the web build in each engine the web tests use
(fvweb.ENGINES), beside the native program on X11 measured by fv-bench in
the same run. For the page, in each engine: page load to the first green
frame, the frames the program draws per second, and the CPU the browser
spends on it, beside the same browser showing an empty page. Writes a
Markdown table, a row per engine; fails only when a run does, and names
the engines it could not find."""
import argparse
import os
import statistics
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
COUNTER = """<script>(() => {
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
})();</script>""" % fvweb.GREEN_AT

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


def cpu(pids):
    """Seconds of CPU, user and system, of the processes."""
    total = 0
    for pid in pids:
        try:
            with open('/proc/%d/stat' % pid) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / TICK


def browser_cpu(browser):
    """Seconds of CPU of the browser's processes, its driver's left out."""
    pids = descendants(browser.proc.pid)
    if browser.driven:
        pids.remove(browser.proc.pid)
    return cpu(pids)


def steady(browser, counting, seconds):
    """(frames per second, browser CPU in % of one core) over seconds."""
    f0 = browser.evaluate('fvBench.frames') if counting else 0
    c0, t0 = browser_cpu(browser), time.monotonic()
    time.sleep(seconds)
    f1 = browser.evaluate('fvBench.frames') if counting else 0
    c1, t1 = browser_cpu(browser), time.monotonic()
    t = t1 - t0
    return (f1 - f0) / t, 100 * (c1 - c0) / t


def one_run(engine, server, seconds):
    browser = engine.open()
    try:
        browser.open(server.origin + '/vide.html')
        _, idle = steady(browser, False, seconds)
        browser.open(server.url)
        if not browser.wait('fvBench.firstGreen !== null', 30):
            raise RuntimeError('the canvas never turned green in ' + engine.name)
        start = browser.evaluate('fvBench.firstGreen')
        fps, busy = steady(browser, True, seconds)
        browser.keys('Escape')
        if browser.wait_status(20) != '0':
            raise RuntimeError('the program did not end with status 0 on Escape in ' + engine.name)
        return start, fps, busy, idle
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

    missing = [(e.name, e.missing()) for e in fvweb.ENGINES if e.missing()]
    if missing:
        sys.exit('bench-web: ' + '; '.join('%s: %s' % (name, why[1]) for name, why in missing))
    server = fvweb.Server(args.web, {'/vide.html': b'<!doctype html><head><title>vide</title></head>'},
                          COUNTER)
    rows = []
    try:
        for engine in fvweb.ENGINES:
            runs = []
            for i in range(args.runs):
                runs.append(one_run(engine, server, args.steady))
                print('%s run %d: first green frame %.0f ms, %.1f frames/s, browser CPU %.1f %% '
                      '(empty page %.1f %%)' % ((engine.name, i + 1) + runs[-1]), flush=True)
            start, fps, busy, idle = (statistics.median(r[i] for r in runs) for i in range(4))
            rows.append('| %s %s | %.0f ms | %.1f | %.1f | %.1f |'
                        % (engine.name, engine.version(), start, fps, busy, idle))
    finally:
        server.close()

    emcc = open(os.path.join(args.web, 'emscripten-version.txt')).read().strip() \
        if os.path.exists(os.path.join(args.web, 'emscripten-version.txt')) else ''
    table = ['## The web build%s' % (', Emscripten ' + emcc if emcc else ''), '',
             'Medians of %d runs per engine, each in a fresh browser (Chromium and Firefox '
             'headless, WebKitGTK\'s MiniBrowser on Xvfb); frames and CPU over %g s. CPU is that '
             'of all the browser\'s processes, its driver\'s left out, in %% of one core.'
             % (args.runs, args.steady), '',
             '| Engine | Page load to first green frame | Frames drawn per second '
             '| Browser CPU, the page | Browser CPU, an empty page |',
             '|---|---|---|---|---|'] + rows + ['']
    if args.native_table and os.path.exists(args.native_table):
        table += ['## The native program on X11, fv-bench in the same run', '',
                  open(args.native_table).read().strip(), '']
    text = '\n'.join(table)
    print(text)
    with open(args.out, 'w') as f:
        f.write(text)


main()
