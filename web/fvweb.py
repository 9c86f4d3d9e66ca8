"""The web build's page, served from 127.0.0.1 and opened in each browser
engine Debian packages, through the engine's own standard automation:
Chromium through chromedriver and WebKitGTK's MiniBrowser through
WebKitWebDriver, both W3C WebDriver, spoken by Selenium's Python client
(python3-selenium); Firefox through the WebDriver BiDi it serves itself
(python3-websocket), there being no packaged geckodriver for Selenium. The
two speak one action format, so a case's keys and mouse are written once.
What the page said on its console and which connections it made are read
in the page by the same script in every engine: the server puts RECORDER
at the head of every page it serves, before the page's own scripts."""
import base64
import functools
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'expected'))
import expected  # noqa: E402

_top = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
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
# Keeps, in the page, each console message as [method, text] (fvConsole) and
# the address of each WebSocket opened (fvSockets).
RECORDER = '''<script>(() => {
  window.fvConsole = [];
  window.fvSockets = [];
  for (const kind of ['log', 'info', 'warn', 'error', 'debug']) {
    const said = console[kind];
    console[kind] = function() {
      fvConsole.push([kind, Array.prototype.map.call(arguments, String).join(' ')]);
      return said.apply(this, arguments);
    };
  }
  const Opened = window.WebSocket;
  window.WebSocket = function(url, protocols) {
    fvSockets.push(String(url));
    return new Opened(url, protocols);
  };
})();</script>'''
# WebDriver's key values for the keys the tests press; a printable key is itself.
KEYS = {'Escape': '\ue00c', 'Enter': '\ue007', 'Tab': '\ue004', 'Backspace': '\ue003',
        'Control': '\ue009', 'F4': '\ue034'}
# The window the page is shown in: room for the canvas and the console beside.
SIZE = (800, 400)


class _Files(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{'.wasm': 'application/wasm', '.js': 'text/javascript'})
    pages = {}
    head = b''

    def do_GET(self):
        body = self.pages.get(self.path)
        if body is None and self.head and self.path.endswith('.html'):
            try:
                with open(self.translate_path(self.path), 'rb') as f:
                    body = f.read()
            except OSError:
                pass
        if body is None:
            return super().do_GET()
        if self.head:
            body = re.sub(rb'(<head[^>]*>)', lambda m: m.group(1) + self.head, body, count=1)
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server:
    """root's files on 127.0.0.1 at a free port; pages maps more paths to
    bodies; head, where given, goes at the head of every page served."""

    def __init__(self, root, pages=None, head=''):
        handler = type('Files', (_Files,), {'pages': pages or {}, 'head': head.encode()})
        self.httpd = http.server.ThreadingHTTPServer(
            ('127.0.0.1', 0), functools.partial(handler, directory=root))
        self.origin = 'http://127.0.0.1:%d' % self.httpd.server_address[1]
        self.url = self.origin + '/' + PAGE
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def _free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def _wait(done, timeout, step=0.05):
    """done()'s value once it is true; None when timeout seconds pass first."""
    end = time.monotonic() + timeout
    while True:
        value = done()
        if value or time.monotonic() > end:
            return value or None
        time.sleep(step)


def _version(args):
    """The first dotted number args print, or "-"."""
    try:
        out = subprocess.run(args, capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        return '-'
    found = re.search(r'\d+(\.\d+)+\S*', out)
    return found.group(0) if found else '-'


def packaged(name):
    """Whether this release's archive has the Debian package."""
    return subprocess.run([os.path.join(_top, 'tools', 'deps.sh'), '--has', name],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def owner(path):
    """The installed Debian package that holds path, or None."""
    run = subprocess.run(['dpkg-query', '-S', os.path.realpath(path)], capture_output=True, text=True)
    return run.stdout.split(':', 1)[0] if run.returncode == 0 and run.stdout else None


class Xvfb:
    """A private X server, as the harness's sessions start theirs."""

    def __init__(self, log):
        ready, told = os.pipe()
        self.proc = subprocess.Popen(['Xvfb', '-displayfd', str(told), '-nolisten', 'tcp',
                                      '-screen', '0', '1024x768x24'], pass_fds=[told],
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(told)
        number = b''
        with os.fdopen(ready, 'rb') as f:
            number = f.readline().strip()
        if not number:
            self.proc.wait()
            raise RuntimeError('Xvfb did not start (%s)' % self.proc.returncode)
        self.display = ':' + number.decode()

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Browser:
    """One engine's browser with a fresh profile, one page shown in it.
    Subclasses start it (its processes under self.proc's process group) and
    speak to it; logs (name -> path) are what it and its driver wrote."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='fv-web-')
        self.logs = {}
        self.proc = None
        # Whether self.proc is a driver, not the browser itself.
        self.driven = False
        # What close does first, last added first, and after the processes end.
        self._closing = []
        self._after = []

    def _log(self, name):
        path = os.path.join(self.dir, name)
        self.logs[name] = path
        return open(path, 'wb')

    def _spawn(self, args, log, env=None):
        # Debian's launchers are shell scripts that do not exec, and drivers
        # start the browser as their child: one process group ends them all.
        with log:
            return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    env=env, start_new_session=True)

    def close(self):
        for step in reversed(self._closing):
            try:
                step()
            except Exception:
                pass
        if self.proc:
            # Drivers serve until told to end, and Firefox takes seconds to
            # put away a profile that is thrown away.
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        for step in self._after:
            step()
        shutil.rmtree(self.dir, ignore_errors=True)

    def keep(self, dest):
        """Copies the logs into dest."""
        for name, path in self.logs.items():
            if os.path.exists(path):
                shutil.copy(path, os.path.join(dest, name))

    # The page.
    def open(self, url):
        raise NotImplementedError

    def evaluate(self, expression):
        """expression's value in the page, through JSON."""
        raise NotImplementedError

    def perform(self, actions):
        """WebDriver actions: a list of input sources, each with its steps."""
        raise NotImplementedError

    def screenshot(self):
        """A PNG of the page."""
        raise NotImplementedError

    def wait(self, expression, timeout=30):
        """expression's value once it is true; None when timeout seconds pass first."""
        return _wait(lambda: self.evaluate(expression), timeout, 0.02)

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
        """(method, text) of each console message the page gave the browser."""
        return [tuple(m) for m in self.evaluate('fvConsole')]

    def requests(self):
        """The page's address and every resource it fetched, by the page's
        own Performance API."""
        return self.evaluate("performance.getEntriesByType('navigation')"
                             ".concat(performance.getEntriesByType('resource')).map(e => e.name)")

    def sockets(self):
        return self.evaluate('fvSockets')

    def canvas_box(self):
        """The canvas's box in the window, in CSS pixels, and its own size."""
        return self.evaluate("""(() => { var c = document.getElementById('canvas');
            if (!c) return null; var r = c.getBoundingClientRect();
            return {x: r.left, y: r.top, width: r.width, height: r.height,
                    canvasWidth: c.width, canvasHeight: c.height}; })()""")

    def canvas_pixels(self):
        """How many of the canvas's pixels are not the program's green, and the
        first five of those as [x, y, [r, g, b, a]]."""
        return self.evaluate("""(() => { var c = document.getElementById('canvas'), green = %s;
            var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, first = [], n = 0;
            for (var i = 0; i < d.length; i += 4)
                if (!green(d, i) && n++ < 5)
                    first.push([(i >> 2) %% c.width, Math.floor((i >> 2) / c.width), Array.from(d.slice(i, i + 4))]);
            return {count: n, first: first}; })()""" % GREEN_AT)

    def keys(self, *names):
        """Presses and releases each key in turn."""
        steps = []
        for name in names:
            value = KEYS.get(name, name)
            steps += [{'type': 'keyDown', 'value': value}, {'type': 'keyUp', 'value': value}]
        self.perform([{'type': 'key', 'id': 'keyboard', 'actions': steps}])

    def mouse(self, steps):
        """Mouse steps; pointerMove's x and y in the window's CSS pixels."""
        for step in steps:
            if 'x' in step:
                step.update(x=int(step['x']), y=int(step['y']), origin='viewport')
        self.perform([{'type': 'pointer', 'id': 'mouse', 'parameters': {'pointerType': 'mouse'},
                       'actions': steps}])

    def wheel(self, x, y, dx, dy):
        self.perform([{'type': 'wheel', 'id': 'wheel', 'actions': [
            {'type': 'scroll', 'x': int(x), 'y': int(y), 'deltaX': dx, 'deltaY': dy,
             'origin': 'viewport'}]}])


class _WebDriverBrowser(Browser):
    """A W3C WebDriver server started on a free port, spoken to by Selenium."""

    def _start(self, args, options, env=None):
        from selenium import webdriver
        from selenium.webdriver.remote.command import Command
        self._actions = Command.W3C_ACTIONS
        self.driven = True
        for _ in range(3):
            port = _free_port()
            self.proc = self._spawn(args + ['--port=%d' % port], self._log('driver.log'), env)
            url = 'http://127.0.0.1:%d' % port
            if _wait(lambda: self._ready(url), 30) and self.proc.poll() is None:
                break
            # Another process may have taken the port between our look and
            # the driver's bind.
            self.close_driver()
        else:
            raise RuntimeError('%s did not start: see its log' % args[0])
        self.driver = webdriver.Remote(url, options=options)
        self.version = self.driver.capabilities.get('browserVersion', '-')
        self._closing.append(self.driver.quit)

    def _ready(self, url):
        """Whether the driver answers at url, or has ended."""
        if self.proc.poll() is not None:
            return True
        try:
            with urllib.request.urlopen(url + '/status', timeout=5) as r:
                return json.load(r).get('value', {}).get('ready', True)
        except OSError:
            return False

    def close_driver(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()

    def open(self, url):
        self.driver.get(url)

    def evaluate(self, expression):
        return self.driver.execute_script('return JSON.parse(JSON.stringify(%s) || "null");' % expression)

    def perform(self, actions):
        self.driver.execute(self._actions, {'actions': actions})

    def screenshot(self):
        return self.driver.get_screenshot_as_png()


class ChromiumBrowser(_WebDriverBrowser):
    def __init__(self, engine):
        super().__init__()
        from selenium import webdriver
        options = webdriver.ChromeOptions()
        options.binary_location = engine.program()
        for arg in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                    '--disable-background-networking', '--disable-component-update', '--disable-sync',
                    '--user-data-dir=' + os.path.join(self.dir, 'profile'),
                    '--window-size=%d,%d' % SIZE):
            options.add_argument(arg)
        # Chromium's sandbox refuses root; users are not root.
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        try:
            self._start([engine.driver()], options)
        except Exception:
            self.close()
            raise


class WebKitBrowser(_WebDriverBrowser):
    """MiniBrowser, which WebKitWebDriver starts from its own package's
    directory, on a private Xvfb."""

    def __init__(self, engine):
        super().__init__()
        from selenium.webdriver.webkitgtk.options import Options
        try:
            self.xvfb = Xvfb(self._log('xvfb.log'))
            self._after.append(self.xvfb.close)
            env = dict(os.environ, DISPLAY=self.xvfb.display)
            env.pop('WAYLAND_DISPLAY', None)
            self._start([engine.driver()], Options(), env)
            self.driver.set_window_rect(0, 0, *SIZE)
        except Exception:
            self.close()
            raise


class FirefoxBrowser(Browser):
    """Headless Firefox serving WebDriver BiDi on a port of its choosing."""

    def __init__(self, engine):
        super().__init__()
        try:
            self._start(engine.program())
        except Exception:
            self.close()
            raise

    def _start(self, program):
        import websocket
        profile = os.path.join(self.dir, 'profile')
        os.mkdir(profile)
        log = self._log('firefox.log')
        self.proc = self._spawn([program, '--headless', '--no-remote', '--profile', profile,
                                 '--remote-debugging-port=0'], log)

        def listening():
            if self.proc.poll() is not None:
                raise RuntimeError('%s ended (%s): see its log' % (program, self.proc.returncode))
            with open(self.logs['firefox.log'], 'rb') as f:
                found = re.search(rb'WebDriver BiDi listening on (ws://\S+)', f.read())
            return found and found.group(1).decode()
        url = _wait(listening, 60)
        if not url:
            raise RuntimeError('%s never said where WebDriver BiDi listens' % program)
        # Firefox refuses a handshake that names an origin, as browsers' pages do.
        self.ws = websocket.create_connection(url + '/session', timeout=60, suppress_origin=True)
        self._closing.append(self.ws.close)
        self._next = 0
        self.version = self.send('session.new', {'capabilities': {}})['capabilities'].get(
            'browserVersion', '-')
        self.context = self.send('browsingContext.getTree', {})['contexts'][0]['context']
        # The page's room, as in the other engines.
        self.send('browsingContext.setViewport', {'context': self.context, 'viewport': {
            'width': SIZE[0], 'height': SIZE[1]}})

    def send(self, method, params=None, timeout=60):
        self._next += 1
        ident = self._next
        self.ws.settimeout(timeout)
        self.ws.send(json.dumps({'id': ident, 'method': method, 'params': params or {}}))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get('id') == ident:
                break
        if reply.get('type') == 'error':
            raise RuntimeError('%s: %s: %s' % (method, reply.get('error'), reply.get('message')))
        return reply['result']

    def open(self, url):
        self.send('browsingContext.navigate', {'context': self.context, 'url': url, 'wait': 'complete'})

    def evaluate(self, expression):
        r = self.send('script.evaluate', {'expression': 'JSON.stringify(%s)' % expression,
                                          'target': {'context': self.context}, 'awaitPromise': False,
                                          'resultOwnership': 'none'})
        if r.get('type') == 'exception':
            raise RuntimeError('%s: %s' % (expression, r['exceptionDetails'].get('text')))
        value = r['result'].get('value')
        return None if value is None else json.loads(value)

    def perform(self, actions):
        self.send('input.performActions', {'context': self.context, 'actions': actions})

    def screenshot(self):
        return base64.b64decode(self.send('browsingContext.captureScreenshot',
                                          {'context': self.context})['data'])


class Engine:
    """An engine as Debian packages it: its browser program (the first name
    found on PATH) and driver, the Debian packages that bring them (the first
    this release has), the Python module its client is, and what else it
    needs, as (program, package)."""

    def __init__(self, name, programs, driver, packages, module, module_package, browser, needs=()):
        self.name, self._programs, self._driver = name, programs, driver
        self.packages, self.module, self.module_package = packages, module, module_package
        self._browser, self._needs = browser, needs

    def program(self):
        return next(filter(None, map(shutil.which, self._programs)), None)

    def driver(self):
        return shutil.which(self._driver) if self._driver else None

    def release_package(self):
        """The first of the engine's package names this release has."""
        return next((p for p in self.packages if packaged(p)), self.packages[0])

    def package(self):
        """The Debian package of the engine here: the installed one that
        holds its driver or else its program, or the release's."""
        found = self.driver() or self.program()
        return (found and owner(found)) or self.release_package()

    def missing(self):
        """What is missing for the engine, as (package, reason), or None."""
        try:
            __import__(self.module)
        except ImportError:
            return self.module_package, 'no Python module %s for %s (make test installs %s)' % (
                self.module, sys.executable, self.module_package)
        absent = [' or '.join(self._programs)] if self._programs and not self.program() else []
        absent += [self._driver] if self._driver and not self.driver() else []
        if absent:
            package = self.release_package()
            return package, 'no %s on PATH (make test installs %s)' % (' nor '.join(absent), package)
        for program, package in self._needs:
            if not shutil.which(program):
                return package, 'no %s on PATH (make test installs %s)' % (program, package)
        return None

    def version(self):
        """The version the engine's browser reports, "-" where it is not found."""
        if self._programs:
            return _version([self.program(), '--version']) if self.program() else '-'
        # MiniBrowser says its version only on a display; its session says it.
        if self.missing():
            return '-'
        try:
            browser = self.open()
        except Exception:
            return '-'
        try:
            return browser.version
        finally:
            browser.close()

    def open(self):
        return self._browser(self)


ENGINES = [
    Engine('chromium', ['chromium'], 'chromedriver', ['chromium-driver'],
           'selenium', 'python3-selenium', ChromiumBrowser),
    Engine('firefox', ['firefox-esr', 'firefox'], None, ['firefox-esr'],
           'websocket', 'python3-websocket', FirefoxBrowser),
    Engine('webkit', [], 'WebKitWebDriver', ['webkitgtk-webdriver', 'webkit2gtk-driver'],
           'selenium', 'python3-selenium', WebKitBrowser, needs=[('Xvfb', 'xvfb')]),
]


def engine(name):
    return next(e for e in ENGINES if e.name == name)


def first_frame(page, timeout=30):
    """Waits until the canvas shows the program's green; the seconds it took, or None."""
    start = time.monotonic()
    found = page.wait("""(() => { var c = document.getElementById('canvas');
        var g = c && c.getContext('2d'); if (!g) return false;
        return (%s)(g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data, 0); })()""" % GREEN_AT,
        timeout)
    return time.monotonic() - start if found else None
