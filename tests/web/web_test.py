#!/usr/bin/env python3
"""The web build in headless Chromium, through the DevTools protocol. Runs the
cases named on the command line (WebPage.test_canvas ...), or all of them;
--list names them, one a line, for CTest. Exits 77, after saying why, where
there is nothing to test: the reason make web-for-test wrote down, or no
build or Chromium where tools/deps.sh --may-skip lets it skip (or every case
it ran skipped)."""
import os
import re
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
# While a key or the mouse could have ended the program, or its next frames
# could have gone wrong.
SETTLE = 0.5


def skip_reason():
    """Why there is nothing to test: the reason make web-for-test wrote down,
    or what is missing where the release lets it skip; exits with a failure
    where it does not."""
    try:
        with open(os.path.join(BUILD, 'unavailable.txt')) as f:
            return f.read().strip()
    except FileNotFoundError:
        pass
    if not os.path.exists(os.path.join(BUILD, fvweb.PAGE)):
        missing, package = 'no web build in %s (make web-for-test builds it)' % BUILD, ''
    elif not fvweb.find_chromium():
        missing, package = 'no chromium or chromium-headless-shell on PATH (make test installs it)', \
            'chromium-headless-shell'
    else:
        return None
    return skip.skip_or_fail(package, missing)


class WebPage(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(BUILD, fvweb.PAGE), 'rb') as f:
            page = f.read()
        # The same page and program, on a page with no canvas for SDL to draw on.
        bare, n = re.subn(rb'<canvas[^>]*>\s*</canvas>', b'', page)
        self.assertEqual(n, 1, 'the page has one canvas')
        self.server = fvweb.Server(BUILD, {'/sans-canvas.html': bare})
        self.addCleanup(self.server.close)
        self.browser = fvweb.Browser()
        self.addCleanup(self.browser.close)

    def running(self):
        page = self.browser.page(self.server.url)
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
        page.key('Escape', 'Escape', 27)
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
        keys = [('a', 'KeyA', 65), ('q', 'KeyQ', 81), ('Enter', 'Enter', 13), (' ', 'Space', 32),
                ('F4', 'F4', 115), ('Tab', 'Tab', 9), ('Backspace', 'Backspace', 8),
                ('Control', 'ControlLeft', 17)]
        for key in keys:
            page.key(*key)
        self.assert_still_running(page, 'keys other than Escape')
        box = page.canvas_box()
        x, y = box['x'] + box['width'] / 2, box['y'] + box['height'] / 2
        page.mouse('mouseMoved', x, y)
        for button in ('left', 'middle', 'right'):
            page.mouse('mousePressed', x, y, button=button, clickCount=1)
            page.mouse('mouseReleased', x, y, button=button, clickCount=1)
        page.mouse('mouseWheel', x, y, deltaX=0, deltaY=120)
        page.mouse('mouseMoved', box['x'] + box['width'] + 40, y)
        self.assert_still_running(page, 'the mouse')
        self.assert_green(page)
        self.escape(page)

    def test_startup_failure(self):
        page = self.browser.page(self.server.origin + '/sans-canvas.html')
        self.assertEqual(page.wait_status(20), '1')
        console = page.console()
        self.assertTrue(console.startswith(expected.kBanner), console)
        self.assertRegex(console[len(expected.kBanner):],
                         r'^\[stderr\] ' + re.escape(expected.kInitFailed) + r'\S.*\n$')
        self.assertEqual(page.notice(), "Le programme s'est termin\u00e9, code de sortie 1.")

    def test_stderr_bytes(self):
        # The program's own texts are ISO 8859-1; SDL's may be UTF-8. The page
        # shows each as written, the last even without its line end.
        page = self.browser.page(self.server.origin + '/stderr-bytes.html')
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
        self.assertEqual(page.events('Network.webSocketCreated'), [])


def names(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from names(test)
        else:
            yield test.id().split('.', 1)[1]


if __name__ == '__main__':
    loader, me, args = unittest.defaultTestLoader, sys.modules[__name__], sys.argv[1:]
    if args == ['--list']:
        print('\n'.join(names(loader.loadTestsFromModule(me))))
        sys.exit(0)
    reason = skip_reason()
    if reason:
        print('skipped: ' + reason)
        sys.exit(77)
    suite = loader.loadTestsFromNames(args, me) if args else loader.loadTestsFromModule(me)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.testsRun and len(result.skipped) == result.testsRun else 0)
