#!/usr/bin/env python3
"""Writes the list of the application module's functions that run at start-up.

The module's link places these functions together at the start of its code
(src/CMakeLists.txt, --symbol-ordering-file), so that the pages the program
touches while it starts, signs in and idles are few and close: the kernel maps
64 KiB around every page of code touched, and code spread over the whole module
made nearly all of it resident.

The list is made by running the real program under callgrind through
bench/bench_startup (one cold start with a fresh profile, then signed in
against the test server and idle), and keeping every function of the module
that ran, as its linker symbol. A function missing from the list still links
and runs; it only lands among the rest of the code. Run it again after a large
change of what the start-up does:

  xvfb-run -a tools/startup_order.py build-bench [cmake/app_startup_order.txt] [--runs N]

(the build folder must hold the benchmarks: -DORVANE_BUILD_BENCH=ON). With
--from DUMP... it reads existing callgrind dumps instead of running anything.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_OUTPUT = os.path.join(ROOT, 'cmake', 'app_startup_order.txt')
MODULE = 'libapp.so'
NAME_LINE = re.compile(r'^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$')
# callgrind marks recursion levels ("name'2") and cycles (" <cycle 1>").
DECORATION = re.compile(r"('\d+| <cycle \d+>)$")


def functions_in_dump(path):
    """Names of the functions of the module that ran, from one callgrind dump."""
    objects, functions, current, ran = {}, {}, None, set()
    with open(path, errors='replace') as dump:
        for line in dump:
            match = NAME_LINE.match(line.rstrip('\n'))
            if not match:
                continue
            kind, index, name = match.groups()
            if kind in ('ob', 'cob'):
                if name:
                    objects[index] = name
                if kind == 'ob':
                    current = objects.get(index)
            else:
                if name:
                    functions[index] = DECORATION.sub('', name)
                if kind == 'fn' and current and os.path.basename(current) == MODULE:
                    ran.add(functions[index])
    return ran


def code_symbols(module):
    """The module's function symbols, lowest address first."""
    out = subprocess.run(['nm', '--defined-only', '-n', module], capture_output=True, text=True, check=True).stdout
    names = []
    for line in out.splitlines():
        fields = line.split(' ')
        if len(fields) == 3 and fields[1] in 'tTwW':
            names.append(fields[2])
    return names


def profile(build):
    """Runs the benchmark's two phases under callgrind; returns the dump files."""
    client = os.path.join(build, 'bin', 'orvane_client')
    bench = os.path.join(build, 'bench', 'bench_startup')
    for program in (client, bench):
        if not os.access(program, os.X_OK):
            raise SystemExit(f'{program} is missing: build with -DORVANE_BUILD_BENCH=ON')
    work = tempfile.mkdtemp(prefix='startup-order-')
    pipes = os.path.join(work, 'vgdb')
    wrapper = os.path.join(work, 'client.sh')
    with open(wrapper, 'w') as script:
        script.write('#!/bin/sh\n'
                     f'exec valgrind --tool=callgrind --vgdb-prefix={pipes} '
                     f'--callgrind-out-file={work}/dump.%p --demangle=no --dump-instr=no '
                     f'--cache-sim=no {client} "$@"\n')
    os.chmod(wrapper, 0o755)
    # The benchmark ends the program with SIGKILL once its picture has not
    # changed for 1.5 s: a dump every second keeps everything that ran before.
    stop = threading.Event()

    def dump_often():
        while not stop.wait(1):
            subprocess.run(['callgrind_control', f'--vgdb-prefix={pipes}', '-d'], capture_output=True, check=False)

    dumper = threading.Thread(target=dump_often)
    dumper.start()
    try:
        result = subprocess.run([bench, '--client', wrapper, '--runs', '1', '--idle-seconds', '20',
                                 '--wait-seconds', '180'], capture_output=True, text=True, check=False)
    finally:
        stop.set()
        dumper.join()
    if result.returncode != 0:
        raise SystemExit(f'bench_startup failed:\n{result.stdout}\n{result.stderr}')
    dumps = [path for path in glob.glob(os.path.join(work, 'dump.*')) if os.path.getsize(path) > 0]
    return dumps, work


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('build', help='build folder with bin/data/libapp.so and bench/bench_startup')
    parser.add_argument('output', nargs='?', default=DEFAULT_OUTPUT)
    parser.add_argument('--from', dest='dumps', nargs='+', help='callgrind dumps to read instead of running')
    parser.add_argument('--runs', type=int, default=2,
                        help='runs whose functions are joined (what runs while idle varies with timing)')
    args = parser.parse_args()
    module = os.path.join(args.build, 'bin', 'data', MODULE)
    works = []
    if args.dumps:
        dumps = args.dumps
    else:
        dumps = []
        for _ in range(max(1, args.runs)):
            run_dumps, work = profile(args.build)
            dumps += run_dumps
            works.append(work)
    ran = set()
    for dump in dumps:
        ran |= functions_in_dump(dump)
    # In the module's own order, so that a new list moves little.
    ordered = [name for name in code_symbols(module) if name in ran]
    if not ordered:
        raise SystemExit('no function of the module ran: is the module built with symbols?')
    seen = set()
    with open(args.output, 'w') as out:
        for name in ordered:
            if name not in seen:
                seen.add(name)
                out.write(name + '\n')
    print(f'{len(seen)} functions of {MODULE} run at start-up, written to {args.output}')
    for work in works:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
