"""What a Python test does when something it needs is missing, by the rule
the C++ tests follow (skip.h): it skips only for what the release lacks;
where CI=true, a package the release has is a fault, and so is one of make
test's own."""
import os
import subprocess

_top = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')


def may_skip(package):
    """Whether a test that misses the Debian package may skip, and why;
    "" for what make test makes on every release."""
    run = subprocess.run([os.path.join(_top, 'tools', 'deps.sh'), '--may-skip', package],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         env=dict(os.environ, BUILD=os.environ.get('FV_BUILD_DIR', 'build')))
    why = run.stdout.strip()
    if run.returncode not in (0, 1):
        why += run.stderr
    return run.returncode == 0, why


def skip_or_fail(package, reason):
    """The reason to skip for, with why it may; exits with a failure, saying
    why, where the rule does not let the test skip."""
    allowed, why = may_skip(package)
    if not allowed:
        raise SystemExit('%s: %s' % (reason, why))
    return reason + (' (%s)' % why if why else '')
