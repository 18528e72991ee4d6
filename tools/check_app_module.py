#!/usr/bin/env python3
"""Checks the shape of the application module that decides how fast it loads.

- It exports its entry point (and the resource hooks rcc writes) and nothing
  else: every other symbol exported would be looked up and bound by the
  loader at each start.
- The libraries the program opens on first use (the web engine, the
  microphone's Qt Multimedia, the script engine's Qt Qml, the media player,
  the calls' GStreamer) are not among those loaded with it.

Usage: check_app_module.py <libapp.so>
"""
import re
import subprocess
import sys

ALLOWED_EXPORTS = re.compile(r'^(orvane_app_main|_Z\d+q(Init|Cleanup)Resources_\w+v)$')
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


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    module = sys.argv[1]
    problems = []
    extra = [name for name in exported_symbols(module) if not ALLOWED_EXPORTS.match(name)]
    if extra:
        problems.append(f'{len(extra)} symbols exported besides the entry point, e.g. {", ".join(extra[:5])}')
    early = [name for name in loaded_libraries(module) if LOADED_ON_FIRST_USE.match(name)]
    if early:
        problems.append(f'loaded with the module instead of on first use: {", ".join(early)}')
    for problem in problems:
        print(f'app module: {problem}', file=sys.stderr)
    if problems:
        return 1
    print('app module: exports its entry point only; no library of first use is loaded with it')
    return 0


if __name__ == '__main__':
    sys.exit(main())
