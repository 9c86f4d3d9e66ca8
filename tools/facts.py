#!/usr/bin/python3
"""What the code owns, written out for the docs: docs/facts.md, and the
blocks other pages show in place between <!-- generated: NAME --> and
<!-- end generated --> (docs/benchmark.md's targets). It reads the session
table (the build's fv-sessions), the Makefile and its *.mk (through make
itself), bench/targets.def and expected/program.def, and, for this release's
section, the build's tests as CTest lists them, the SDL stacks configure
found and the web engines the release packages. The sections of other
releases are kept as they are: each release's run writes and checks its own.

  tools/facts.py BUILD            writes them (make facts)
  tools/facts.py --check BUILD    fails, saying what differs, where they are
                                  not what it would write
  tools/facts.py --take R FILE    takes release R's section (13, testing)
                                  from FILE, docs/facts.md as a root's
                                  make facts left it

Versions that Debian changes within a release (a browser's, testing's SDL)
are written with the date of the run, and checked by their names only."""
import datetime
import difflib
import functools
import glob
import json
import os
import re
import subprocess
import sys
import textwrap

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FACTS = os.path.join(TOP, 'docs', 'facts.md')
# What writes each release's section again, run where the tree is.
REGENERATE = {'12': 'make facts', '13': 'make facts-debian13', 'testing': 'make facts-debian-testing'}
RELEASES = ['12', '13', 'testing']  # the order of their sections
VERSION = re.compile(r'\d+(?:\.\d+)+')
END = '<!-- end generated -->\n'

sys.path.insert(0, os.path.join(TOP, 'expected'))
import expected  # noqa: E402


def os_release():
    values = {}
    with open('/etc/os-release') as f:
        for line in f:
            key, _, value = line.strip().partition('=')
            values[key] = value.strip('"')
    return values


def release():
    """This release: its key among RELEASES and its section's heading."""
    r = os_release()
    number = r.get('VERSION_ID', '') or 'testing'
    return number, 'Debian %s (%s)' % (number, r.get('VERSION_CODENAME', ''))


def fixed(number):
    """Whether the release fixes its packages' versions (testing does not)."""
    return number != 'testing'


def run(argv, cwd=TOP, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, universal_newlines=True, cwd=cwd, **kw).stdout


def para(text):
    return textwrap.fill(text, 78, break_long_words=False, break_on_hyphens=False) + '\n\n'


def table(header, rows):
    text = '| ' + ' | '.join(header) + ' |\n|' + '---|' * len(header) + '\n'
    return text + ''.join('| ' + ' | '.join(str(c) for c in row) + ' |\n' for row in rows)


def make(argv, **kw):
    return subprocess.run(['make', '-s', '--no-print-directory', '-f', 'Makefile', '-f', '-'] + argv, cwd=TOP,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, universal_newlines=True, **kw).stdout


def expand(words, arch=''):
    """The words as make expands them. What make leaves to the shell is
    shown, not run, as it gives other names on other releases: a package
    the recipe takes where the release has it, else another, as A/B."""
    rule = '$(info fv-facts %s)\nfv-facts: ; @:\n' % words
    line = make(['fv-facts'] + (['ARCH=' + arch] if arch else []), input=rule).split('fv-facts ', 1)[1]

    def shell(m):
        choice = re.match(r'tools/deps\.sh --has (\S+) .*&& echo \1 \|\| echo (\S+)$', m.group(1))
        return '%s/%s' % choice.groups() if choice else '$(%s)' % m.group(1).replace(' ', '\xa0')
    return re.sub(r'\$\(([^()]*)\)', shell, line).split()


def recipes():
    """{target: its prerequisites after a colon, then its recipe's lines},
    from make's own database of the rules."""
    rules, target = {}, None
    for line in make(['-p', '-q', 'fv-none'], input='fv-none:\n').splitlines():
        m = re.match(r'^([a-z][\w-]*):(?![=:])(.*)', line)
        if m:
            target = m.group(1)
            rules[target] = [':' + m.group(2)]
        elif line.startswith('\t') and target:
            rules[target].append(line)
        elif not line.startswith('#'):
            target = None
    return rules


@functools.lru_cache()
def make_packages():
    """[(target, packages, optional packages)]: what each make target's
    recipe installs, through tools/deps.sh or the script it hands its
    package lists to (*_PKGS, *_DEPS), as make expands them; after
    --optional, those installed only where the release has them. A target
    another runs for each ARM architecture (ARCH=$$arch) is expanded for
    each; make test's own steps ($(MAKE) TARGET) are named after it."""
    rules = recipes()
    archs = expand('$(ARM_ARCHS)')
    per_arch = {t for lines in rules.values() for line in lines
                for t in re.findall(r'\$\(MAKE\)[^;]*? ([a-z][\w-]*) ARCH=\$\$arch', line)}
    steps = {step: t for t, lines in rules.items() for line in lines
             for step in re.findall(r'^\t@?\$\(MAKE\) ([a-z][\w-]*)$', line)}
    found = []
    for target in sorted(rules, key=lambda t: (t not in ('build', 'run', 'test'), t)):
        text = ' '.join(rules[target])
        lists = re.findall(r'tools/deps\.sh(?! --has| --may-skip)((?: +(?:\$\(\w+\)|--arch \S+|--optional|'
                           r'[a-z][\w.+:-]*))+)', text)
        lists += re.findall(r'"(\$\(\w+_(?:PKGS|DEPS)\))"|\w+_PKGS="(\$\(\w+\))"', text)
        words = ' '.join(w for group in lists for w in ([group] if isinstance(group, str) else group) if w)
        if not words.strip():
            continue
        for arch in archs if target in per_arch else ['']:
            expanded = expand(words, arch)
            arch_note = ''
            if expanded[:1] == ['--arch']:
                arch_note, expanded = ' (of the %s architecture)' % expanded[1], expanded[2:]
            optional = [w for i, w in enumerate(expanded) if '--optional' in expanded[:i]]
            needed = [w for w in expanded if w != '--optional' and w not in optional]
            name = 'make %s%s%s' % (target, ' ARCH=' + arch if arch else '', arch_note)
            first = rules[target][0].split()[1:]
            if first:
                name += ', after make ' + ', make '.join(first)
            if target in steps:
                name += ', by make %s' % steps[target]
            elif target in per_arch:
                name += ', by make %s' % next(t for t, lines in rules.items() if '$(MAKE)' in ' '.join(lines) and
                                             target in ' '.join(lines) and 'ARCH=$$arch' in ' '.join(lines))
            found.append((name, list(dict.fromkeys(needed)), list(dict.fromkeys(optional))))
    return found


def packages_section(found):
    def named(packages):
        return ' '.join(' or '.join('`%s`' % p for p in choice.split('/')) for choice in packages)

    rows = []
    for i, (t, needed, optional) in enumerate(found):
        # Another row whose whole list this one holds is named, not repeated:
        # the largest first, then any other the rest still holds. Only rows
        # smaller, or as large and above, so that no two name each other.
        refs, shown = [], set()
        size = lambda j: (len(found[j][1]) + len(found[j][2]), j)  # noqa: E731
        for j in sorted((j for j in range(len(found)) if size(j) < size(i)), key=lambda j: (-size(j)[0], j)):
            u, n, o = found[j]
            if n and set(n) <= set(needed) and set(n) - shown:
                whole = set(o) <= set(needed) | set(optional)
                refs.append((j, re.split(r' \(|, ', u)[0] + "'s" + ('' if whole else
                                                                   ' but those where the release has them')))
                shown |= set(n) | (set(o) if whole else set())
        refs = [r for _, r in sorted(refs)]
        rest = named([p for p in needed if p not in shown])
        text = ', '.join(refs) + (', and ' if refs and rest else '') + rest
        others = [p for p in optional if p not in shown]
        if others:
            text += ' (where the release has them: %s)' % named(others)
        rows.append((t, text))
    return '## Packages\n\n' + para('The Debian packages each make target installs (tools/deps.sh, or the script '
                                   'it runs), as the Makefile and its `*.mk` name them, the same names on every '
                                   'release; of two names, the first where the release has it.') + table(
                                       ['Target', 'Packages'], rows)


def ratios():
    with open(os.path.join(TOP, 'bench', 'targets.def'), encoding='utf-8') as f:
        text = re.sub(r'\s*\n\s+', ' ', f.read())
    return re.findall(r'^FV_BENCH_RATIO\((\w+), "([^"]*)", "([^"]*)", ([0-9.]+), "([^"]*)", (true|false)\)$',
                      text, re.M)


def bench_targets():
    """The targets table, as docs/facts.md and docs/benchmark.md show it."""
    rows = {}
    for _, subject, figure, bound, reference, floor in ratios():
        rows.setdefault(subject, []).append('%s %s %s × %s' % (figure, '≥' if floor == 'true' else '≤', bound,
                                                               reference))
    threads = lambda n: 'no thread beyond the main one' if n == 1 else '%d threads at most' % n  # noqa: E731
    alone = ['peak resident memory ≤ %d MB (largest)' % expected.kPeakRssMb, 'no GL library mapped',
             threads(expected.kThreads)]
    rows['sdl12-compat, on Xvfb'] += alone
    rows["each stack, on a desktop's XWayland"] = alone
    rows['sdl12-compat, on Wayland alone'].append(threads(expected.kWaylandThreads))
    rows['each stack, on Xvfb'] = ['soak: resident memory grows ≤ %d KiB' % expected.kRssGrowthKb]
    rows['each stack, everywhere'] = ["no failed run, the program's or the bare loop's"]
    order = ['SDL 1.2.15, on Xvfb', 'sdl12-compat, on Xvfb', 'each stack, on Xvfb', "SDL 1.2.15, on a desktop's XWayland",
             "sdl12-compat, on a desktop's XWayland", "each stack, on a desktop's XWayland",
             'sdl12-compat, on Wayland alone', 'each stack, everywhere']
    assert sorted(order) == sorted(rows), 'bench/targets.def names a subject facts.py does not place: %s' % rows.keys()
    return table(['Whose', 'Target'], [(who, target) for who in order for target in rows[who]])


def bench_section():
    return '## Bench targets\n\n' + para("The targets `make bench` holds its figures to, each a ratio to a figure of "
                                         "the same run (bench/targets.def) or a bound of the program's own "
                                         "(expected/program.def):") + bench_targets()


def sessions_section(build):
    listed = run([os.path.join(build, 'harness', 'fv-sessions'), '--docs'])
    return '## Sessions\n\n' + para('The harness\'s sessions (harness/session.cpp\'s table, as `fv-sessions --docs` writes it): '
            'what each can do to the program\'s window on X, on Wayland and on a console, by the Session calls it '
            'offers there (— where it shows no window of that kind, none where it offers no call), the room its '
            'window has to show, and its CTest labels. A case whose parameter name begins with a session\'s name '
            '(`Sway`, `Sway_what`) gets the session\'s labels beside its SDL stack\'s, and the room added to its '
            'suite\'s TIMEOUT (times the emulation\'s factor for an ARM program): fv-sessions writes them to '
            '`BUILD/tests/sessions.cmake`, which tests/session_labels.cmake applies to each suite\'s cases.') + listed


def session_names(build):
    with open(os.path.join(build, 'tests', 'sessions.cmake')) as f:
        return re.findall(r'^set\(FV_SESSION_WINDOW_S_(\w+) ', f.read(), re.M)


def suites(build):
    """{suite: {stack: [test names]}} for this tree's own test executables
    (and web_test.py), on this machine's processor: the ARM builds' copies
    of them are there only where make test made those builds."""
    tests = json.loads(run(['ctest', '--show-only=json-v1'], cwd=build))['tests']
    found = {}
    for t in tests:
        command = t.get('command') or ['']
        exe = os.path.basename(command[0])
        labels = [v for p in t.get('properties', []) if p['name'] == 'LABELS' for v in p['value']]
        if exe.startswith('python'):
            exe = os.path.basename(command[1])
        elif exe in ('cmake', 'sh') or not command[0].startswith(build) or any(
                re.match(r'(arm64|armhf)\b', label) for label in labels):
            continue
        suite, _, stack = exe.partition('.')
        found.setdefault(suite, {}).setdefault(stack or '—', []).append(t['name'])
    return found


def stacks(build):
    """The SDL stacks configure found: (label, description, SDL below)."""
    rows = []
    with open(os.path.join(build, 'sdl-implementations.tsv')) as f:
        for line in f:
            fields = line.rstrip('\n').split('\t')
            rows.append((fields[0], fields[3], fields[5] if len(fields) > 5 and fields[5] else '—'))
    return rows


def engines():
    """The web engines the release packages, as web_test.py --engines lists
    them, or None where it has no such option."""
    script = os.path.join(TOP, 'tests', 'web', 'web_test.py')
    with open(script, encoding='utf-8') as f:
        if '--engines' not in f.read():
            return None
    out = run(['/usr/bin/python3', script, '--engines'])
    return [line.split('\t') for line in out.splitlines() if line]


def release_section(build, number, heading):
    names = session_names(build)
    found = suites(build)
    date = datetime.date.today().isoformat()
    dated = '' if fixed(number) else ' (as of the run on %s: Debian testing updates them)' % date
    text = '## %s\n\n### %s: SDL stacks\n\n' % (heading, heading) + para(
        'The SDL 1.2 stacks configure finds, each suite built for each%s:' % dated)
    text += table(['Label', 'SDL 1.2', 'Below it'], [('`%s`' % a, b, c) for a, b, c in stacks(build)])
    text += '\n### %s: suites\n\n' % heading + para(
        'Each test executable, on each stack it is built for, with its cases (as CTest lists them), the sessions they '
        'run in, and its TIMEOUT in seconds, to which a session adds its room:')
    timeouts = {}
    # Where fv_add_test writes them: tests/ and one level below. Deeper, a
    # Wine prefix's drive letters lead back to /.
    for path in glob.glob(os.path.join(build, 'tests', '*_labels.cmake')) + \
            glob.glob(os.path.join(build, 'tests', '*', '*_labels.cmake')):
        with open(path) as f:
            m = re.search(r'^set\(fv_timeout (\d+)\)', f.read(), re.M)
        timeouts[os.path.basename(path).split('.')[0]] = m.group(1)
    rows = []
    per_session = {}
    labels = [label for label, _, _ in stacks(build)]
    for suite in sorted(found):
        for stack in sorted(found[suite]):
            sessions = set()
            for t in found[suite][stack]:
                m = re.search(r'/([A-Za-z0-9]+)(_[^/]*)?$', t)
                # Only the suites fv_add_test makes run in the sessions.
                if m and m.group(1) in names and stack in labels:
                    sessions.add(m.group(1))
                    count = per_session.setdefault(m.group(1), {})
                    count[stack] = count.get(stack, 0) + 1
            rows.append(('`%s`' % suite, '`%s`' % stack if stack in labels else '—', len(found[suite][stack]),
                         ', '.join('`%s`' % n for n in names if n in sessions) or '—', timeouts.get(suite, '—')))
    text += table(['Suite', 'SDL stack', 'Cases', 'Sessions', 'TIMEOUT'], rows)
    text += '\n' + para('In all, %d cases. CTest runs a few scripts beside them (the install check, the skip rule, '
                        'the package\'s reproducibility, this page\'s check) and, where make test made the ARM '
                        'builds, their copies of the suites.' % sum(r[2] for r in rows))
    text += '\n### %s: cases in each session\n\n' % heading
    text += table(['Session'] + ['Cases: `%s`' % s for s in labels],
                  [['`%s`' % n] + [per_session.get(n, {}).get(s, 0) for s in labels] for n in names])
    listed = engines()
    text += '\n### %s: web engines\n\n' % heading
    if listed is None:
        text += 'Not listed: tests/web/web_test.py has no `--engines` yet.\n'
    else:
        text += para('The browsers the web tests drive, as this release packages them (as of the run on %s; '
                     'Debian updates them):' % date)
        text += table(['Engine', 'Package', 'Version'], [('`%s`' % e[0], '`%s`' % e[1], e[2]) for e in listed])
    return text


HEAD = '# Facts from the code\n\n' + para(
    'Generated by `make facts` (tools/facts.py BUILD; `make facts-debian13` and `make facts-debian-testing` write '
    'those releases\' sections in fresh roots); not to be edited by hand. Each section is what the code or a run '
    'owns, for the other pages to link to; the docs tests check it (`ctest -R docs.Facts`), each release its own '
    'section.')


def sections(text):
    """{heading: text} of docs/facts.md's level-2 sections, in order."""
    parts = re.split(r'^(?=## )', text, flags=re.M)
    return {p.split('\n', 1)[0]: p for p in parts[1:]}


def masked(text, number):
    """What of docs/facts.md the check compares: the dates of runs and the
    browsers' versions left out, and where the release changes its
    packages' versions, those of its own section."""
    out = []
    for heading, section in sections(text).items():
        section = re.sub(r'\d{4}-\d\d-\d\d', 'DATE', section)
        if not fixed(number) and re.match(r'## Debian %s \(' % number, heading):
            section = VERSION.sub('N', section)
        engines = section.find(': web engines\n')
        if engines >= 0:
            section = section[:engines] + re.sub(r'^(\|[^|]*\|[^|]*\| )[^|\n]*( \|)$', r'\1N\2',
                                                 section[engines:], flags=re.M)
        out.append(section)
    return text.split('\n## ')[0] + ''.join(out)


def facts(build, old):
    number, heading = release()
    kept = sections(old)
    mine = release_section(build, number, heading) + '\n'
    out = HEAD + sessions_section(build) + '\n' + packages_section(make_packages()) + '\n' + bench_section() + '\n'
    for key in RELEASES:
        h = [k for k in kept if re.match(r'## Debian %s \(' % key, k)]
        if key == number:
            out += mine
        elif h:
            out += kept[h[0]].rstrip('\n') + '\n\n'
    return out.rstrip('\n') + '\n', number


def blocks(text):
    return dict(re.findall(r'<!-- generated: ([\w-]+) -->\n(.*?)' + re.escape(END), text, re.S))


def with_blocks(text, made):
    return re.sub(r'(<!-- generated: ([\w-]+) -->\n)(.*?)' + re.escape(END),
                  lambda m: m.group(1) + made.get(m.group(2), m.group(3)) + END, text, flags=re.S)


PAGES = {os.path.join(TOP, 'docs', 'benchmark.md'): {'bench-targets': None}}


def read(path):
    try:
        with open(path, encoding='utf-8') as f:
            return f.read()
    except FileNotFoundError:
        return ''


def unnamed_packages(found):
    """Package names that the messages of a build without them give
    (session.cpp's "built without", the harness's and tests' "not found ...
    (make test installs ...)") and make test does not install."""
    installed = {p.split(':')[0] for target, needed, optional in found
                 if re.match(r'make (test|arm-test-deps|web-for-test|windows-for-test)\b', target)
                 for choice in needed + optional for p in choice.split('/')}
    wrong = []
    source = read(os.path.join(TOP, 'harness', 'session.cpp'))
    for what, names in re.findall(r'kWithout\w+\[\] = "built without ([^:]*): ([^"]*)"', source):
        wrong += ['harness/session.cpp, without %s: %s' % (what, n) for n in names.split(', ') if n not in installed]
    for path in ['harness/CMakeLists.txt', 'tests/CMakeLists.txt']:
        cmake = read(os.path.join(TOP, path))
        # What CMake looks for by name there is a program or a module, not a
        # package.
        looked_for = set(re.findall(r'(?:find_program|pkg_get_variable)\(\w+ ([\w.+-]+)', cmake))
        for message in re.findall(r'message\(STATUS "([^"]*installs[^"]*)"\)', cmake):
            subject = message.split(' not found')[0]
            for word in re.findall(r'[a-z0-9][a-z0-9.+]*-[a-z0-9.+-]*[a-z0-9]', subject):
                if word not in installed and word not in looked_for:
                    wrong.append('%s: "%s" names %s' % (path, message, word))
    return wrong


def take(key, path):
    made = [s for h, s in sections(read(path)).items() if re.match(r'## Debian %s \(' % key, h)]
    if not made:
        sys.stderr.write('%s has no section for Debian %s\n' % (path, key))
        return 1
    old = read(FACTS)
    kept = sections(old)
    out = old.split('\n## ')[0].rstrip('\n') + '\n\n'
    placed = False
    for heading, section in kept.items():
        release = re.match(r'## Debian (\w+) \(', heading)
        if release and not placed and RELEASES.index(release.group(1)) >= RELEASES.index(key):
            out += made[0].rstrip('\n') + '\n\n'
            placed = True
        if not release or release.group(1) != key:
            out += section.rstrip('\n') + '\n\n'
    if not placed:
        out += made[0]
    with open(FACTS, 'w', encoding='utf-8') as f:
        f.write(out.rstrip('\n') + '\n')
    return 0


def main(argv):
    if argv[1:2] == ['--take'] and len(argv) == 4:
        return take(argv[2], argv[3])
    check = argv[1:2] == ['--check']
    if len(argv) != 2 + check:
        sys.stderr.write('usage: tools/facts.py [--check] BUILD | --take RELEASE FILE\n')
        return 2
    build = os.path.abspath(argv[-1])
    old = read(FACTS)
    new, number = facts(build, old)
    pages = {path: read(path) for path in PAGES}
    made = {'bench-targets': bench_targets()}
    if not check:
        with open(FACTS, 'w', encoding='utf-8') as f:
            f.write(new)
        for path, text in pages.items():
            with open(path, 'w', encoding='utf-8') as f:
                f.write(with_blocks(text, made))
        return 0
    failed = []
    a, b = masked(old, number), masked(new, number)
    if a != b:
        failed.append('docs/facts.md is not what the code and this run give:\n' + ''.join(
            difflib.unified_diff(a.splitlines(True), b.splitlines(True), 'docs/facts.md', 'generated')))
    for path, text in pages.items():
        shown = blocks(text)
        for name in PAGES[path]:
            if name not in shown:
                failed.append('%s has no block <!-- generated: %s -->' % (os.path.relpath(path, TOP), name))
            elif shown[name] != made[name]:
                failed.append('%s, block %s:\n' % (os.path.relpath(path, TOP), name) + ''.join(
                    difflib.unified_diff(shown[name].splitlines(True), made[name].splitlines(True), 'shown',
                                         'generated')))
    if failed:
        failed.append('Regenerate with: %s (or tools/facts.py BUILD, on Debian %s itself)' % (
            REGENERATE.get(number, 'make facts'), number))
    failed += ['A message names a package make test does not install (the Makefile names them): ' + w
               for w in unnamed_packages(make_packages())]
    for f in failed:
        sys.stderr.write(f.rstrip('\n') + '\n\n')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
