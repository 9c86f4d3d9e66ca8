#!/usr/bin/env python3
"""make web-run: serves the web build on 127.0.0.1 for a browser. With
--headless SHOT, opens the page in headless Chromium instead, through
chromedriver as the tests do, saves a screenshot of it to SHOT, presses
Escape and shows what the page's console showed and the program's exit
status, which becomes ours."""
import argparse
import os
import sys

# No __pycache__ left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fvweb

ap = argparse.ArgumentParser()
ap.add_argument('build')
ap.add_argument('--headless', metavar='SHOT')
args = ap.parse_args()

server = fvweb.Server(args.build)
if not args.headless:
    print('fenetre-verte : ' + server.url)
    print('(Ctrl-C pour arreter le serveur)')
    try:
        server.httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)

missing = fvweb.engine('chromium').missing()
if missing:
    sys.exit('web-run: ' + missing[1])
page = fvweb.engine('chromium').open()
status = None
try:
    page.open(server.url)
    if fvweb.first_frame(page) is None and page.status() is None:
        sys.exit('web-run: the canvas never turned green')
    os.makedirs(os.path.dirname(args.headless) or '.', exist_ok=True)
    with open(args.headless, 'wb') as f:
        f.write(page.screenshot())
    page.keys('Escape')
    status = page.wait_status(10)
    sys.stdout.write(page.console())
    print(page.notice())
    print('Capture : ' + args.headless)
finally:
    page.close()
    server.close()
sys.exit(0 if status == '0' else 1)
