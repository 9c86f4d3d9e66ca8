#!/usr/bin/env python3
"""The web build in each browser engine Debian packages (fvweb.ENGINES),
through the engine's own automation, the cases of an engine one after the
other in one browser (a fresh one after a case that failed).
  web_test.py ENGINE [CASE...]        runs the cases (WebPage.test_canvas ...), or all
  web_test.py ENGINE --record DIR     runs all, noting each one's outcome in DIR
  web_test.py ENGINE CASE --recorded DIR  shows the case's noted outcome
  web_test.py --list                  every engine's cases, "ENGINE CASE" a line
  web_test.py --engines               NAME, DEBIAN-PACKAGE, VERSION ("-" where not
                                      found), tab-separated, an engine a line
A case's outcome is its exit status: 77, after saying why, where there is
nothing to test: the reason make web-for-test noted, or no build or engine
where the skip rule lets it skip (or every case it ran skipped). A failed
case keeps a PNG of the page, the page's texts and the browser's and
driver's logs in Testing/Evidence/web.ENGINE.CASE/ of the build."""
import contextlib
import io
import os
import re
import shutil
import sys
import time
import unittest

# No __pycache__ left in the source tree.
sys.dont_write_bytecode = True
_top = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
sys.path[:0] = [os.path.join(_top, 'web'), os.path.join(_top, 'expected'), os.path.join(_top, 'tests')]
import expected  # noqa: E402
import fvweb  # noqa: E402
import skip  # noqa: E402

BUILD = os.environ.get('FV_WEB_BUILD', 'build-web')
EVIDENCE = os.path.join(os.environ.get('FV_BUILD_DIR', '.'), 'Testing', 'Evidence')
# While a key or the mouse could have ended the program, or its next frames
# could have gone wrong.
SETTLE = 0.5


def skip_reason(engine):
    """Why there is nothing to test in the engine: the reason make web-for-test
    noted, or what is missing where the rule lets it skip; exits with a
    failure, naming it, where it does not."""
    reason = skip.unavailable('web')
    if reason:
        return reason
    if not os.path.exists(os.path.join(BUILD, fvweb.PAGE)):
        return skip.skip_or_fail('', 'no web build in %s (make web-for-test builds it)' % BUILD)
    missing = engine.missing()
    return skip.skip_or_fail(*missing) if missing else None


class WebPage(unittest.TestCase):
    engine = None
    # The engine's browser, which the cases share: a fresh one after a case
    # failed in it.
    browser = None

    def setUp(self):
        with open(os.path.join(BUILD, fvweb.PAGE), 'rb') as f:
            page = f.read()
        # The same page and program, on a page with no canvas for SDL to draw on.
        bare, n = re.subn(rb'<canvas[^>]*>\s*</canvas>', b'', page)
        self.assertEqual(n, 1, 'the page has one canvas')
        self.server = fvweb.Server(BUILD, {'/sans-canvas.html': bare}, fvweb.RECORDER)
        self.addCleanup(self.server.close)
        if WebPage.browser is None:
            WebPage.browser = self.engine.open()
        self.page = WebPage.browser
        self.addCleanup(self.keep_evidence)

    def keep_evidence(self):
        # unittest reports a failure as it happens, before the cleanups.
        result = self._outcome.result
        if not any(test is self for test, _ in result.failures + result.errors):
            return
        try:
            self.keep_evidence_in_browser()
        finally:
            close_browser()

    def keep_evidence_in_browser(self):
        dest = os.path.join(EVIDENCE, 'web.%s.%s' % (self.engine.name, self._testMethodName[5:]))
        os.makedirs(dest, exist_ok=True)
        for name, what in (('page.png', self.page.screenshot),
                           ('console.txt', lambda: (self.page.console() or '').encode()),
                           ('notice.txt', lambda: (self.page.notice() or '').encode()),
                           ('browser-console.txt', lambda: ''.join(
                               '%s: %s\n' % m for m in self.page.browser_console()).encode())):
            try:
                data = what()
            except Exception as e:
                data = ('not read: %s\n' % e).encode()
            with open(os.path.join(dest, name), 'wb') as f:
                f.write(data)
        self.page.keep(dest)
        print('Evidence kept in %s: %s' % (dest, ' '.join(sorted(os.listdir(dest)))))

    def open(self, path=fvweb.PAGE):
        self.page.open(self.server.origin + '/' + path)
        return self.page

    def running(self):
        page = self.open()
        self.assertIsNotNone(fvweb.first_frame(page), 'the canvas never turned green')
        self.assertEqual(page.console(), fvweb.RUNNING)
        return page

    def assert_green(self, page):
        box = page.canvas_box()
        size = (expected.kWidth, expected.kHeight)
        self.assertEqual((box['canvasWidth'], box['canvasHeight']), size)
        self.assertEqual((box['width'], box['height']), size)
        off = page.canvas_pixels()
        self.assertEqual(off['first'], [], '%d of the pixels are not %s' % (off['count'], fvweb.GREEN))

    def assert_still_running(self, page, what):
        time.sleep(SETTLE)
        self.assertIsNone(page.status(), what + ' ended the program')
        self.assertEqual(page.console(), fvweb.RUNNING, what + ' changed the console')
        self.assertEqual(page.notice(), 'Le programme tourne.')

    def escape(self, page):
        page.keys('Escape')
        self.assertEqual(page.wait_status(20), '0')

    def test_canvas(self):
        page = self.running()
        self.assert_green(page)
        self.assert_still_running(page, 'drawing')
        self.assert_green(page)

    def test_escape(self):
        page = self.running()
        self.assert_still_running(page, 'waiting')
        self.assertNotIn('error', [kind for kind, _ in page.browser_console()])
        self.escape(page)
        self.assertEqual(page.console(), fvweb.CLOSED)
        self.assertEqual(page.notice(), "Le programme s'est termin\u00e9, code de sortie 0.")
        said = page.browser_console()
        # The closing line on the browser's console as stderr, after the atexit SDL_Quit.
        self.assertEqual([m for m in said if m[0] == 'error'], [('error', expected.kClosing)])
        self.assertIn(('log', 'SDL_Quit called (and ignored)'), said)

    def test_other_input(self):
        page = self.running()
        page.keys('a', 'q', 'Enter', ' ', 'F4', 'Tab', 'Backspace', 'Control')
        self.assert_still_running(page, 'keys other than Escape')
        box = page.canvas_box()
        x, y = box['x'] + box['width'] / 2, box['y'] + box['height'] / 2
        clicks = [{'type': 'pointerMove', 'x': x, 'y': y}]
        for button in (0, 1, 2):
            clicks += [{'type': 'pointerDown', 'button': button}, {'type': 'pointerUp', 'button': button}]
        page.mouse(clicks)
        page.wheel(x, y, 0, 120)
        page.mouse([{'type': 'pointerMove', 'x': box['x'] + box['width'] + 40, 'y': y}])
        self.assert_still_running(page, 'the mouse')
        self.assert_green(page)
        self.escape(page)

    def test_startup_failure(self):
        page = self.open('sans-canvas.html')
        self.assertEqual(page.wait_status(20), '1')
        console = page.console()
        self.assertTrue(console.startswith(expected.kBanner), console)
        self.assertRegex(console[len(expected.kBanner):],
                         r'^\[stderr\] ' + re.escape(expected.kInitFailed) + r'\S.*\n$')
        self.assertEqual(page.notice(), "Le programme s'est termin\u00e9, code de sortie 1.")

    def test_stderr_bytes(self):
        # The program's own texts are ISO 8859-1; SDL's may be UTF-8. The page
        # shows each as written, the last even without its line end.
        page = self.open('stderr-bytes.html')
        self.assertEqual(page.wait_status(20), '1')
        lines = [expected.kVideoModeFailed + 'essai',
                 'd\u00e9j\u00e0 en UTF-8', 'sans fin de ligne \u00e9']
        self.assertEqual(page.console(), 'avant\n' + ''.join('[stderr] %s\n' % l for l in lines))
        self.assertEqual([t for kind, t in page.browser_console() if kind == 'error'], lines)

    def test_local_only(self):
        page = self.running()
        self.escape(page)
        urls = page.requests()
        for name in (fvweb.PAGE, 'fenetre-verte.js', 'fenetre-verte.wasm'):
            self.assertIn(self.server.origin + '/' + name, urls)
        self.assertEqual([u for u in urls if not u.startswith(self.server.origin + '/')], [])
        self.assertEqual(page.sockets(), [])


def names(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from names(test)
        else:
            yield test.id().split('.', 1)[1]


def close_browser():
    if WebPage.browser is not None:
        WebPage.browser.close()
        WebPage.browser = None


def run(suite, stream):
    """The exit status of the cases: 0, 1 where one failed, 77 where all skipped."""
    result = unittest.TextTestRunner(verbosity=2, stream=stream).run(suite)
    if not result.wasSuccessful():
        return 1
    return 77 if result.testsRun and len(result.skipped) == result.testsRun else 0


def record(engine, cases, into):
    """Runs the cases one after the other in one browser, noting each one's
    output and exit status in the directory into (CASE.out, CASE.status)."""
    shutil.rmtree(into, ignore_errors=True)
    os.makedirs(into)

    def note(case, status, text):
        with open(os.path.join(into, case + '.out'), 'w') as f:
            f.write(text)
        with open(os.path.join(into, case + '.status'), 'w') as f:
            f.write('%d\n' % status)
        print('%s: %s' % (case, {0: 'passed', 77: 'skipped'}.get(status, 'failed')), flush=True)
    try:
        reason = skip_reason(engine)
    except SystemExit as failed:
        for case in cases:
            note(case, 1, '%s\n' % failed.code)
        return
    try:
        for case in cases:
            if reason:
                note(case, 77, 'skipped: %s\n' % reason)
                continue
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = run(unittest.defaultTestLoader.loadTestsFromName(case, sys.modules[__name__]), out)
            note(case, status, out.getvalue())
    finally:
        close_browser()


def recorded(engine, case, into):
    """The exit status record noted for the case, after showing its output."""
    try:
        with open(os.path.join(into, case + '.out')) as f:
            sys.stdout.write(f.read())
        with open(os.path.join(into, case + '.status')) as f:
            return int(f.read())
    except (OSError, ValueError) as e:
        print('no outcome noted for %s in %s (%s): see the output of web.%s.cases'
              % (case, into, e, engine.name))
        return 1


if __name__ == '__main__':
    loader, me, args = unittest.defaultTestLoader, sys.modules[__name__], sys.argv[1:]
    cases = list(names(loader.loadTestsFromModule(me)))
    if args == ['--list']:
        print('\n'.join('%s %s' % (e.name, case) for e in fvweb.ENGINES for case in cases))
        sys.exit(0)
    if args == ['--engines']:
        for e in fvweb.ENGINES:
            print('%s\t%s\t%s' % (e.name, e.package(), e.version()))
        sys.exit(0)
    if not args or args[0] not in [e.name for e in fvweb.ENGINES]:
        sys.exit('web_test.py --list | --engines | ENGINE [CASE...] | ENGINE --record DIR'
                 ' | ENGINE CASE --recorded DIR, ENGINE one of ' + ', '.join(e.name for e in fvweb.ENGINES))
    WebPage.engine = engine = fvweb.engine(args[0])
    if args[1:2] == ['--record'] and len(args) == 3:
        record(engine, cases, args[2])
        sys.exit(0)
    if args[2:3] == ['--recorded'] and len(args) == 4:
        sys.exit(recorded(engine, args[1], args[3]))
    reason = skip_reason(engine)
    if reason:
        print('skipped: ' + reason)
        sys.exit(77)
    try:
        status = run(loader.loadTestsFromNames(args[1:], me) if args[1:] else loader.loadTestsFromModule(me),
                     sys.stdout)
    finally:
        close_browser()
    sys.exit(status)
