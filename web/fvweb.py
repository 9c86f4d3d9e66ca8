"""The web build's page, served from 127.0.0.1 and opened in headless Chromium,
driven through the DevTools protocol over --remote-debugging-pipe: no port,
no websocket, nothing but the standard library."""
import base64
import functools
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'expected'))
import expected  # noqa: E402

PAGE = 'fenetre-verte.html'
GREEN = (expected.kRed, expected.kGreen, expected.kBlue)
# A 16-bit surface keeps 5 bits of red and blue, 6 of green: each channel
# within one step of its own.
SLACK = (expected.kTolerance, expected.kTolerance // 2, expected.kTolerance)
# JavaScript: whether the pixel at byte i of ImageData's data d is that green, opaque.
GREEN_AT = '''function (d, i) {
    return d[i + 3] == 255 && Math.abs(d[i] - %d) < %d && Math.abs(d[i + 1] - %d) < %d
           && Math.abs(d[i + 2] - %d) < %d; }''' % (GREEN[0], SLACK[0], GREEN[1], SLACK[1],
                                                   GREEN[2], SLACK[2])
# What the page's console holds once the loop runs, and once Escape ended it:
# the page marks what came on stderr.
RUNNING = expected.kFullRun
CLOSED = RUNNING + '[stderr] ' + expected.kClosing + '\n'


def find_chromium():
    for name in ('chromium-headless-shell', 'chromium'):
        path = shutil.which(name)
        if path:
            return path
    return None


class _Files(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{'.wasm': 'application/wasm', '.js': 'text/javascript'})
    pages = {}

    def do_GET(self):
        body = self.pages.get(self.path)
        if body is None:
            return super().do_GET()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server:
    """root's files on 127.0.0.1 at a free port; pages maps more paths to bodies."""

    def __init__(self, root, pages=None):
        handler = type('Files', (_Files,), {'pages': pages or {}})
        self.httpd = http.server.ThreadingHTTPServer(
            ('127.0.0.1', 0), functools.partial(handler, directory=root))
        self.origin = 'http://127.0.0.1:%d' % self.httpd.server_address[1]
        self.url = self.origin + '/' + PAGE
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Browser:
    """Headless Chromium with a fresh profile, spoken to over fds 3 and 4."""

    def __init__(self, binary=None, size=(800, 400)):
        binary = binary or find_chromium()
        if binary is None:
            raise RuntimeError('no chromium or chromium-headless-shell on PATH')
        self.profile = tempfile.mkdtemp(prefix='fv-chromium-')
        to_chrome, self._cmd = os.pipe()
        self._res, from_chrome = os.pipe()
        args = [binary, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--user-data-dir=' + self.profile,
                '--window-size=%d,%d' % size, '--remote-debugging-pipe', 'about:blank']
        # Chromium's sandbox refuses root; users are not root.
        if os.geteuid() == 0:
            args.insert(1, '--no-sandbox')

        def pipes():
            os.dup2(to_chrome, 3)
            os.dup2(from_chrome, 4)
        self.log = open(os.path.join(self.profile, 'stderr.txt'), 'w+b')
        # Debian's launchers are shell scripts that do not exec: the browser is
        # their child, so it gets a process group of its own to end it by.
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=self.log, close_fds=False, preexec_fn=pipes,
                                     start_new_session=True)
        os.close(to_chrome)
        os.close(from_chrome)
        self._lock = threading.Condition()
        self._replies = {}
        self.events = []
        self._next = 0
        self._closed = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buf = b''
        while True:
            try:
                chunk = os.read(self._res, 1 << 16)
            except OSError:
                chunk = b''
            if not chunk:
                break
            buf += chunk
            *messages, buf = buf.split(b'\0')
            with self._lock:
                for m in map(json.loads, messages):
                    if 'id' in m:
                        self._replies[m['id']] = m
                    else:
                        self.events.append(m)
                self._lock.notify_all()
        with self._lock:
            self._closed = True
            self._lock.notify_all()

    def send(self, method, params=None, session=None, timeout=30):
        with self._lock:
            self._next += 1
            ident = self._next
        m = {'id': ident, 'method': method, 'params': params or {}}
        if session:
            m['sessionId'] = session
        data = json.dumps(m).encode() + b'\0'
        while data:
            data = data[os.write(self._cmd, data):]
        with self._lock:
            if not self._lock.wait_for(lambda: ident in self._replies or self._closed, timeout):
                raise TimeoutError(method)
            if ident not in self._replies:
                raise RuntimeError('chromium went away during ' + method)
            reply = self._replies.pop(ident)
        if 'error' in reply:
            raise RuntimeError('%s: %s' % (method, reply['error'].get('message')))
        return reply['result']

    def page(self, url):
        target = self.send('Target.createTarget', {'url': 'about:blank'})['targetId']
        session = self.send('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        return Page(self, session, url)

    def close(self):
        try:
            self.send('Browser.close', timeout=10)
            self.proc.wait(10)
        except Exception:
            pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        os.close(self._cmd)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    def __init__(self, browser, session, url):
        self.browser = browser
        self.session = session
        for domain in ('Page', 'Runtime', 'Network'):
            self.send(domain + '.enable')
        self.send('Page.navigate', {'url': url})
        if not self.wait_event('Page.loadEventFired'):
            raise TimeoutError('loading ' + url)

    def send(self, method, params=None, timeout=30):
        return self.browser.send(method, params, self.session, timeout)

    def events(self, method):
        with self.browser._lock:
            return [e['params'] for e in self.browser.events
                    if e.get('sessionId') == self.session and e['method'] == method]

    def wait_event(self, method, timeout=30):
        with self.browser._lock:
            self.browser._lock.wait_for(lambda: self.events(method) or self.browser._closed, timeout)
        return self.events(method)

    def evaluate(self, expression):
        r = self.send('Runtime.evaluate', {'expression': expression, 'returnByValue': True})
        if 'exceptionDetails' in r:
            raise RuntimeError('%s: %s' % (expression, r['exceptionDetails'].get('text')))
        return r['result'].get('value')

    def wait(self, expression, timeout=30):
        """expression's value once it is true; None when timeout seconds pass first."""
        end = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value or time.monotonic() > end:
                return value or None
            time.sleep(0.02)

    # The page's own texts.
    def console(self):
        return self.evaluate("(document.getElementById('console') || {}).value")

    def notice(self):
        return self.evaluate("document.getElementById('etat').textContent")

    def status(self):
        return self.evaluate("document.getElementById('etat').dataset.status")

    def wait_status(self, timeout=30):
        return self.wait("document.getElementById('etat').dataset.status", timeout)

    def browser_console(self):
        """(type, text) of each console message the page gave the browser."""
        return [(e['type'], ' '.join(str(a.get('value', a.get('description', '')))
                                     for a in e['args']))
                for e in self.events('Runtime.consoleAPICalled')]

    def requests(self):
        return [e['request']['url'] for e in self.events('Network.requestWillBeSent')]

    def canvas_box(self):
        """The canvas's box in the page, in CSS pixels, and its own size."""
        return self.evaluate("""(() => { var c = document.getElementById('canvas');
            if (!c) return null; var r = c.getBoundingClientRect();
            return {x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height,
                    canvasWidth: c.width, canvasHeight: c.height}; })()""")

    def screenshot(self):
        """A PNG of the page."""
        params = {'format': 'png', 'captureBeyondViewport': False}
        return base64.b64decode(self.send('Page.captureScreenshot', params)['data'])

    def canvas_pixels(self):
        """How many of the canvas's pixels are not the program's green, and the
        first five of those as [x, y, [r, g, b, a]]."""
        return self.evaluate("""(() => { var c = document.getElementById('canvas'), green = %s;
            var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, first = [], n = 0;
            for (var i = 0; i < d.length; i += 4)
                if (!green(d, i) && n++ < 5)
                    first.push([(i >> 2) %% c.width, Math.floor((i >> 2) / c.width), Array.from(d.slice(i, i + 4))]);
            return {count: n, first: first}; })()""" % GREEN_AT)

    def key(self, key, code, keycode):
        for kind in ('rawKeyDown', 'keyUp'):
            self.send('Input.dispatchKeyEvent', {'type': kind, 'key': key, 'code': code,
                                                 'windowsVirtualKeyCode': keycode,
                                                 'nativeVirtualKeyCode': keycode})

    def mouse(self, kind, x, y, **more):
        self.send('Input.dispatchMouseEvent', dict(type=kind, x=x, y=y, **more))


def first_frame(page, timeout=30):
    """Waits until the canvas shows the program's green; the seconds it took, or None."""
    start = time.monotonic()
    found = page.wait("""(() => { var c = document.getElementById('canvas');
        var g = c && c.getContext('2d'); if (!g) return false;
        return (%s)(g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data, 0); })()""" % GREEN_AT,
        timeout)
    return time.monotonic() - start if found else None
