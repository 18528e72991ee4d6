#!/usr/bin/env python3
"""Checks that widgets wait for work only through whileAlive().

A widget's coroutine that goes on after a co_await may find its widget gone.
whileAlive(context, work) (src/base/while_alive.h) ends such a coroutine instead
of resuming it, so no screen re-checks a QPointer after each wait. This check
holds every widget to it:

  - Widgets. A class is a widget when it derives, directly or through other
    classes, from QWidget: from one of Qt's widget classes (read from the Qt
    headers when they are installed, else from a list of the common ones) or
    from a widget class of src/ (read from the class declarations of src/).
  - Raw waits. In a member function of a widget (its body written inside the
    class or as Class::function outside it, lambdas within included), every
    co_await must await whileAlive(...) directly. Anything else fails. A
    static member function (declared `static` in the class) has no widget to
    outlive and is not held to this.
  - catch (...). Such a function must not catch everything: it would also
    catch the end whileAlive sends through a coroutine whose widget is gone.
  - The pending list (tools/widget_awaits_pending.txt): files not converted
    yet, one path a line from the repository root. Their faults are let
    through; a listed file that has none (or no longer exists) fails, so a
    converted file leaves the list.

Comments and string literals are not read. The reading is lexical, not a C++
parser: a function is found by its qualified name, parameter list and body.

Usage: tools/check_widget_awaits.py [--root DIR] [--pending FILE] [--qt-headers DIR ...]
Exits 0 when everything is in order, 1 with one line per fault otherwise.
"""

import argparse
import glob
import os
import re
import sys

EXTENSIONS = ('.h', '.hh', '.hpp', '.cpp', '.inc')
SCANNED = 'src'
HELPER = 'whileAlive'
# Qt's widget classes when no Qt headers can be read.
QT_WIDGETS = frozenset('''
QWidget QDialog QFrame QAbstractScrollArea QScrollArea QLabel QAbstractButton QPushButton QToolButton
QCheckBox QRadioButton QLineEdit QTextEdit QPlainTextEdit QTextBrowser QAbstractItemView QListView
QTreeView QTableView QListWidget QTreeWidget QTableWidget QHeaderView QColumnView QMainWindow
QStackedWidget QTabWidget QTabBar QSplitter QSplitterHandle QMenu QMenuBar QToolBar QStatusBar
QComboBox QFontComboBox QAbstractSpinBox QSpinBox QDoubleSpinBox QDateTimeEdit QDateEdit QTimeEdit
QAbstractSlider QSlider QScrollBar QDial QProgressBar QGroupBox QToolBox QDockWidget QMdiArea
QMdiSubWindow QCalendarWidget QLCDNumber QDialogButtonBox QKeySequenceEdit QRubberBand QSizeGrip
QSplashScreen QWizard QWizardPage QFileDialog QMessageBox QInputDialog QColorDialog QFontDialog
QProgressDialog QErrorMessage QFocusFrame QGraphicsView QCommandLinkButton QOpenGLWidget
QSvgWidget QVideoWidget QWebEngineView QQuickWidget
'''.split())
DEFAULT_QT_HEADERS = ('/usr/include/x86_64-linux-gnu/qt6', '/usr/include/qt6', '/usr/include/aarch64-linux-gnu/qt6')
QT_WIDGET_MODULES = ('QtWidgets', 'QtSvgWidgets', 'QtOpenGLWidgets', 'QtMultimediaWidgets',
                     'QtWebEngineWidgets', 'QtQuickWidgets', 'QtPrintSupport')

CLASS_HEAD = re.compile(r'\b(?:class|struct)\s+((?:[A-Z_][A-Z0-9_]*\s+)*)(\w+)\s*(?:final\s*)?:(?!:)\s*([^;{}()]*)\{')
QUALIFIED_NAME = re.compile(r'\b(\w+)\s*(?:<[^<>;{}()]*>)?\s*::\s*(~?\w+|operator\s*[^\s(]+)\s*\(')
CO_AWAIT = re.compile(r'\bco_await\b')
CATCH_ALL = re.compile(r'\bcatch\s*\(\s*\.\.\.\s*\)')


# What strip_code blanks: raw strings, comments, strings and characters; numbers
# are matched only so that a digit separator (1'000) does not open a character.
LITERALS = re.compile(r'''(?P<raw>(?<![\w])(?:u8|[uUL])?R"(?P<delimiter>[^()\\\s"]{0,16})\(.*?\)(?P=delimiter)")'''
                      r'''|(?P<line>//[^\n]*)|(?P<block>/\*.*?(?:\*/|\Z))|(?P<number>(?<![\w])\d[\w'.]*)'''
                      r'''|(?P<string>"(?:\\.|[^"\\\n])*"?)|(?P<char>'(?:\\.|[^'\\\n])*'?)''', re.S)


def blank(text):
    return re.sub(r'[^\n]', ' ', text)


def strip_code(text):
    """The text with comments, string and character literals blanked (newlines kept)."""
    def replace(match):
        found = match.group(0)
        kind = match.lastgroup
        if kind == 'number':
            return found
        if kind in ('line', 'block'):
            return blank(found)
        if kind in ('raw', 'delimiter'):
            return '""' + blank(found[2:])
        if len(found) >= 2 and found[-1] == found[0]:
            return found[0] + blank(found[1:-1]) + found[-1]
        return found[0] + blank(found[1:])
    return LITERALS.sub(replace, text)


def matching(text, start):
    """The index after the bracket that closes the one at text[start]."""
    pairs = {'(': ')', '{': '}', '[': ']'}
    stack = []
    for i in range(start, len(text)):
        c = text[i]
        if c in pairs:
            stack.append(pairs[c])
        elif c in ')}]':
            if not stack or stack.pop() != c:
                return -1
            if not stack:
                return i + 1
    return -1


def base_names(clause):
    """The simple names of the base classes in a base clause."""
    names, depth, current = [], 0, ''
    for c in clause + ',':
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif c == ',' and depth == 0:
            words = re.sub(r'\b(?:public|protected|private|virtual)\b', ' ', current).split()
            if words:
                names.append(words[-1].split('::')[-1])
            current = ''
            continue
        if depth == 0 and c not in '<>':
            current += c
    return names


def class_declarations(code):
    """(name, base names, body start, body end) for each class with a base clause."""
    found = []
    for match in CLASS_HEAD.finditer(code):
        open_brace = match.end() - 1
        end = matching(code, open_brace)
        if end < 0:
            continue
        found.append((match.group(2), base_names(match.group(3)), open_brace, end))
    return found


def qt_widget_classes(header_dirs):
    """Qt's widget classes, read from the headers of its widget modules."""
    bases = {}
    for root in header_dirs:
        for module in QT_WIDGET_MODULES:
            for path in glob.glob(os.path.join(root, module, '*.h')):
                try:
                    with open(path, encoding='utf-8', errors='replace') as f:
                        code = strip_code(f.read())
                except OSError:
                    continue
                for name, parents, _, _ in class_declarations(code):
                    bases.setdefault(name, set()).update(parents)
    return widget_closure(bases, {'QWidget'}) if bases else set(QT_WIDGETS)


def widget_closure(bases, seeds):
    """Every class of `bases` ({name: parents}) that reaches one of `seeds`."""
    widgets = set(seeds)
    changed = True
    while changed:
        changed = False
        for name, parents in bases.items():
            if name not in widgets and parents & widgets:
                widgets.add(name)
                changed = True
    return widgets


QUALIFIERS = re.compile(r'(?:\s+|(?:const|noexcept|override|final|volatile)\b|&&|&)*')
TRAILING_RETURN = re.compile(r'->[^;{}()=]*')
INITIALISED = re.compile(r'\s*[\w:]+(?:<[^;{}()]*?>)?\s*')
AFTER_INITIALISER = re.compile(r'\s*(?:\.\.\.)?\s*')


def function_body(code, paren):
    """The [start, end) of the body of the function whose parameters open at
    code[paren], or None when this is not a definition (a call, a declaration)."""
    i = matching(code, paren)
    if i < 0:
        return None
    n = len(code)
    i = QUALIFIERS.match(code, i).end()
    if code.startswith('->', i):
        i = TRAILING_RETURN.match(code, i).end()
    if i < n and code[i] == '{':
        end = matching(code, i)
        return (i, end) if end > 0 else None
    if i >= n or code[i] != ':' or code.startswith('::', i):
        return None
    # A constructor's initialisers, name(...) or name{...} separated by commas, then the body.
    i += 1
    while True:
        i = INITIALISED.match(code, i).end()
        if i >= n or code[i] not in '({':
            return None
        i = matching(code, i)
        if i < 0:
            return None
        i = AFTER_INITIALISER.match(code, i).end()
        if i < n and code[i] == ',':
            i += 1
            continue
        if i < n and code[i] == '{':
            end = matching(code, i)
            return (i, end) if end > 0 else None
        return None


def line_of(code, index):
    return code.count('\n', 0, index) + 1


STATIC_MEMBER = re.compile(r'\bstatic\b[^;{}()=]*?\b(~?\w+)\s*\(')


def static_members(codes, widgets):
    """{class: names of its static member functions}, for the widgets: they have no widget to outlive."""
    found = {}
    for code in codes:
        for name, _, start, end in class_declarations(code):
            if name in widgets:
                found.setdefault(name, set()).update(STATIC_MEMBER.findall(code, start, end))
    return found


def faults_in(code, widgets, statics=None):
    """(line, text) of each raw wait and catch-all in the widgets' member functions."""
    statics = statics or {}
    spans = []
    for name, _, start, end in class_declarations(code):
        if name in widgets:
            spans.append((start, end))
    position = 0
    while True:
        match = QUALIFIED_NAME.search(code, position)
        if not match:
            break
        position = match.end()
        if match.group(1) not in widgets or match.group(2) in statics.get(match.group(1), ()):
            continue
        # Only a definition at namespace level: not inside a class body or another function.
        if any(start <= match.start() < end for start, end in spans):
            continue
        body = function_body(code, match.end() - 1)
        if body:
            spans.append(body)
            position = body[1]
    faults = []
    for start, end in spans:
        region = code[start:end]
        for wait in CO_AWAIT.finditer(region):
            rest = region[wait.end():].lstrip()
            if re.match(r'(?:::)?' + HELPER + r'\s*\(', rest):
                continue
            where = start + wait.start()
            awaited = re.split(r'[;\n]', rest, maxsplit=1)[0].strip()
            faults.append((line_of(code, where), f'co_await of something else than {HELPER}(): {awaited}'))
        for catch in CATCH_ALL.finditer(region):
            faults.append((line_of(code, start + catch.start()),
                           f'catch (...) in a widget function would catch the end {HELPER}() sends'))
    return sorted(set(faults))


def source_files(root):
    files = []
    for path in glob.glob(os.path.join(root, SCANNED, '**', '*'), recursive=True):
        if path.endswith(EXTENSIONS) and os.path.isfile(path):
            files.append(os.path.relpath(path, root).replace(os.sep, '/'))
    return sorted(files)


def read_pending(path):
    pending = []
    if not os.path.exists(path):
        return pending
    with open(path, encoding='utf-8') as f:
        for raw in f:
            line = raw.split('#', 1)[0].strip()
            if line:
                pending.append(line)
    return pending


def check(root, pending_path, qt_headers):
    codes = {}
    for rel in source_files(root):
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            codes[rel] = strip_code(f.read())
    qt = qt_widget_classes(qt_headers)
    bases = {}
    for code in codes.values():
        for name, parents, _, _ in class_declarations(code):
            bases.setdefault(name, set()).update(parents)
    widgets = widget_closure(bases, qt)
    statics = static_members(codes.values(), widgets)

    pending = read_pending(pending_path)
    pending_set = set(pending)
    report = []
    faulty = set()
    for rel, code in codes.items():
        found = faults_in(code, widgets, statics)
        if found:
            faulty.add(rel)
        if rel in pending_set:
            continue
        for line, text in found:
            report.append(f'{rel}:{line}: {text}')
    seen = set()
    for rel in pending:
        if rel in seen:
            report.append(f'{os.path.relpath(pending_path, root)}: {rel} is listed twice')
        seen.add(rel)
        if rel not in codes:
            report.append(f'{os.path.relpath(pending_path, root)}: {rel} no longer exists; take it off the list')
        elif rel not in faulty:
            report.append(f'{os.path.relpath(pending_path, root)}: {rel} waits only through {HELPER}() now; '
                          'take it off the list')
    return report


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(here), help='the repository (default: above tools/)')
    parser.add_argument('--pending', default=None, help='the list of files not converted yet')
    parser.add_argument('--qt-headers', action='append', default=None,
                        help='a folder holding QtWidgets/ and the other widget modules (repeatable)')
    args = parser.parse_args()
    pending = args.pending or os.path.join(args.root, 'tools', 'widget_awaits_pending.txt')
    qt_headers = args.qt_headers if args.qt_headers is not None else [d for d in DEFAULT_QT_HEADERS if os.path.isdir(d)]
    faults = check(args.root, pending, qt_headers)
    for fault in faults:
        print(fault)
    if faults:
        print(f'\ncheck-widget-awaits: {len(faults)} fault(s); a widget waits through {HELPER}() '
              '(src/base/while_alive.h)', file=sys.stderr)
        return 1
    print(f'check-widget-awaits: widgets wait only through {HELPER}() (files still pending: {len(read_pending(pending))})')
    return 0


if __name__ == '__main__':
    sys.exit(main())
