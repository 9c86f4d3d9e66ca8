#!/usr/bin/env python3
"""make web-run: serves the web build on 127.0.0.1 for a browser. With
--headless SHOT, opens the page in headless Chromium instead, saves a
screenshot of it to SHOT, presses Escape and shows what the page's console
showed and the program's exit status, which becomes ours."""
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

browser = fvweb.Browser()
try:
    page = browser.page(server.url)
    if fvweb.first_frame(page) is None and page.status() is None:
        sys.exit('web-run: the canvas never turned green')
    os.makedirs(os.path.dirname(args.headless) or '.', exist_ok=True)
    with open(args.headless, 'wb') as f:
        f.write(page.screenshot())
    page.key('Escape', 'Escape', 27)
    status = page.wait_status(10)
    sys.stdout.write(page.console())
    print(page.notice())
    print('Capture : ' + args.headless)
finally:
    browser.close()
    server.close()
sys.exit(0 if status == '0' else 1)
