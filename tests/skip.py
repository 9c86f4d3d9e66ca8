"""What a Python test does when something it needs is missing, by the one
rule (tools/skip.sh) the C++ tests follow (skip.h): it skips for the reason
make test noted in this build for a part it could not provide; otherwise it
skips only for what the release lacks: where CI=true, a package the release
has is a fault, and so is one of make test's own.
  skip.py unavailable WHAT | skip-or-fail PACKAGE REASON
answers as skip.sh does, for this build (FV_BUILD_DIR)."""
import os
import subprocess
import sys

_top = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
_build = os.environ.get('FV_BUILD_DIR', 'build')


def _skip_sh(*args):
    """skip.sh's status, stdout without its end of line, and stderr."""
    run = subprocess.run([os.path.join(_top, 'tools', 'skip.sh')] + list(args),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         env=dict(os.environ, BUILD=_build))
    return run.returncode, run.stdout.rstrip('\n'), run.stderr


def may_skip(package):
    """Whether a test that misses the Debian package may skip, and why;
    "" for what make test makes on every release."""
    status, why, error = _skip_sh('may-skip', package)
    return status == 0, why if status in (0, 1) else why + error


def _skip_or_fail(package, reason):
    status, message, error = _skip_sh('skip-or-fail', package, reason)
    if status not in (0, 1):
        return False, reason + ': tools/skip.sh did not tell whether it may skip: ' + error
    return status == 0, message


def skip_or_fail(package, reason):
    """The reason to skip for, with why it may; exits with a failure, saying
    why, where the rule does not let the test skip."""
    allowed, message = _skip_or_fail(package, reason)
    if not allowed:
        raise SystemExit(message)
    return message


def unavailable(what):
    """The reason make test noted why the part (web, windows, wine, arm64...)
    is unavailable in this build, or None."""
    try:
        with open(os.path.join(_build, 'unavailable', what)) as f:
            return f.read().rstrip('\n')
    except FileNotFoundError:
        return None


if __name__ == '__main__':
    if sys.argv[1:2] == ['unavailable'] and len(sys.argv) == 3:
        reason = unavailable(sys.argv[2])
        if reason is None:
            sys.exit(1)
        print(reason)
    elif sys.argv[1:2] == ['skip-or-fail'] and len(sys.argv) == 4:
        allowed, message = _skip_or_fail(sys.argv[2], sys.argv[3])
        print(message)
        sys.exit(0 if allowed else 1)
    else:
        sys.exit('skip.py unavailable WHAT | skip-or-fail PACKAGE REASON')
