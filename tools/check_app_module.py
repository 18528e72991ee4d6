#!/usr/bin/env python3
"""Checks the shape of the application module that decides how fast it loads.

- It exports its entry point (and the resource hooks rcc writes) and nothing
  else: every other symbol exported would be looked up and bound by the
  loader at each start.
- The libraries the program opens on first use (the web engine, the
  microphone's Qt Multimedia, the script engine's Qt Qml, the media player,
  the calls' GStreamer) are not among those loaded with it.
- With --order FILE (the module was linked with that list of the functions run
  at start-up): those functions lie together, so the code the program touches
  while it starts and idles is a few close pages rather than pages all over
  the module. Names of the list the module no longer has are only counted (the
  list is remade with tools/startup_order.py).

Usage: check_app_module.py <libapp.so> [--order FILE]
"""
import re
import subprocess
import sys

# Besides the entry point and the resource hooks: the markers of the end of the
# data that lld defines in every shared library (nothing looks them up).
ALLOWED_EXPORTS = re.compile(r'^(orvane_app_main|_Z\d+q(Init|Cleanup)Resources_\w+v|_end|_edata|__bss_start)$')
LOADED_ON_FIRST_USE = re.compile(r'^(libQt6WebEngine\w*|libQt6Multimedia\w*|libQt6Qml\w*|libmpv|libpulse|libgst[\w.-]*)\.so')


def run(args):
    result = subprocess.run(args, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f'{" ".join(args)} failed: {result.stderr.strip() or result.stdout.strip()}')
    return result.stdout


def exported_symbols(module):
    names = []
    for line in run(['readelf', '--dyn-syms', '--wide', module]).splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) < 8 or not fields[0].endswith(':') or fields[6] == 'UND':
            continue
        if fields[4] in ('GLOBAL', 'WEAK') and fields[5] == 'DEFAULT':
            names.append(fields[7].split('@')[0])
    return names


def loaded_libraries(module):
    names = []
    for line in run(['ldd', module]).splitlines():
        name = line.strip().split(' ')[0]
        if name:
            names.append(name)
    return names


def function_spans(module):
    """Address and size of each function symbol of the module, by name."""
    spans = {}
    for line in run(['nm', '--defined-only', '-S', module]).splitlines():
        fields = line.split(' ')
        if len(fields) == 4 and fields[2] in 'tTwW':
            spans.setdefault(fields[3], (int(fields[0], 16), int(fields[1], 16)))
    return spans


# The listed functions may be spread over this much more than their own size
# (alignment between them, and a few the linker keeps elsewhere).
ORDER_SLACK = 1.5


def order_problems(module, order_file):
    with open(order_file) as listed:
        names = [line.strip() for line in listed if line.strip()]
    spans = function_spans(module)
    present = [spans[name] for name in names if name in spans]
    missing = len(names) - len(present)
    if not present:
        return [f'none of the {len(names)} functions of {order_file} is in the module']
    start = min(address for address, _ in present)
    end = max(address + size for address, size in present)
    total = sum(size for _, size in present)
    print(f'app module: {len(present)} start-up functions ({total // 1024} KiB) within '
          f'{(end - start) // 1024} KiB; {missing} listed names no longer in the module')
    if end - start > total * ORDER_SLACK + 64 * 1024:
        return [f'the start-up functions of {order_file} are spread over {(end - start) // 1024} KiB for '
                f'{total // 1024} KiB of code: the link did not place them together']
    return []


def main():
    args = sys.argv[1:]
    order_file = None
    if len(args) == 3 and args[1] == '--order':
        order_file = args[2]
        args = args[:1]
    if len(args) != 1:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    module = args[0]
    problems = []
    extra = [name for name in exported_symbols(module) if not ALLOWED_EXPORTS.match(name)]
    if extra:
        problems.append(f'{len(extra)} symbols exported besides the entry point, e.g. {", ".join(extra[:5])}')
    early = [name for name in loaded_libraries(module) if LOADED_ON_FIRST_USE.match(name)]
    if early:
        problems.append(f'loaded with the module instead of on first use: {", ".join(early)}')
    if order_file:
        problems += order_problems(module, order_file)
    for problem in problems:
        print(f'app module: {problem}', file=sys.stderr)
    if problems:
        return 1
    print('app module: exports its entry point only; no library of first use is loaded with it')
    return 0


if __name__ == '__main__':
    sys.exit(main())
