"""What the program must show (program.def), for the Python checks, under
expected.h's names: each FV_TEXT as a str of the bytes the program writes,
one character a byte (ISO 8859-1), each FV_NUMBER as an int, and the texts
put together as a run writes them. Import it with this folder on sys.path."""
import ast
import os
import re


def _entries():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'program.def'), encoding='ascii') as f:
        for kind, name, value in re.findall(r'^FV_(TEXT|NUMBER)\((\w+), (.*)\)$', f.read(), re.M):
            yield name, ast.literal_eval('b' + value).decode('latin-1') if kind == 'TEXT' else int(value, 0)


globals().update(_entries())

kBanner = kTopRule + kTitle + kBottomRule  # noqa: F821 (from program.def)
kFullRun = kBanner + kInitOk + kSurfaceOk + kLoopStart  # noqa: F821
