"""python3 -m tsdlx: the library from the command line, through the engine.

  python3 -m tsdlx members DIR [OPTION=VALUE ...]
  python3 -m tsdlx contents DIR [MEMBER] [OPTION=VALUE ...]
  python3 -m tsdlx print DIR MEMBER [OPTION=VALUE ...] [--obs N|all] [--format table|csv|json]
  python3 -m tsdlx export DIR [MEMBER ...] -o PATH [OPTION=VALUE ...] [--format csv|json]
  python3 -m tsdlx series DIR [OPTION=VALUE ...] [--format table|csv]
  python3 -m tsdlx plot DIR MEMBER SERIES ... [OPTION=VALUE ...] -o FILE.png|FILE.svg

LIBNAME options are written as in the statement, one per argument: FREQ=QTR FORCE=FREQ
"KEEP='AIRPASS,TCM*'" START=19590101. Data go to standard output, the engine's warnings and
errors to standard error (its notes too with --verbose). Exit status: 0 done, 1 the engine
failed, 2 a usage error.
"""

import argparse
import csv
import errno
import json
import logging
import os
import shutil
import subprocess
import sys
import warnings

EXAMPLE = ("example, from the repository root:\n"
           "  PYTHONPATH=build/release/python /usr/bin/python3 -m tsdlx plot build/release/examples/library "
           "MONTHLY TCM1Y TCM10Y START=19700101 -o rates.png")


class UsageError(Exception):
    pass


class OutputError(Exception):
    """Standard output could not be written: the data did not arrive."""

    def __init__(self, error):
        super().__init__(error.strerror or str(error))
        self.error = error


class _CheckedOutput:
    """Standard output whose failed writes raise OutputError, so that no command mistakes
    lost output for success. Names that are not in the file system's encoding are written
    back as their own bytes (surrogate escapes), as the file system gave them."""

    def __init__(self, stream):
        self._stream = stream

    def write(self, text):
        try:
            return self._stream.write(text)
        except OSError as error:
            raise OutputError(error) from None

    def flush(self):
        try:
            self._stream.flush()
        except OSError as error:
            raise OutputError(error) from None

    def __getattr__(self, name):
        return getattr(self._stream, name)


def _open_standard_descriptors():
    """Opens the null device onto any of descriptors 0 to 2 that is closed, before the engine
    opens its scratch files, so that none of them takes the place of standard output. Standard
    output and error opened for reading only (standard input for writing only): writing to
    them fails, as writing to the closed descriptor would have."""
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            opened = os.open(os.devnull, os.O_WRONLY if fd == 0 else os.O_RDONLY)
            if opened != fd:
                os.dup2(opened, fd)
                os.close(opened)


def _standard_output():
    """Standard output, checked; one on descriptor 1 when Python started without one."""
    stream = sys.stdout
    if stream is None:
        stream = open(1, "w", encoding=sys.getfilesystemencoding(), errors="surrogateescape", closefd=False)
    elif hasattr(stream, "reconfigure"):
        stream.reconfigure(errors="surrogateescape")
    return _CheckedOutput(stream)


def _silence_standard_output():
    """After a failed write: what is left in the buffer goes to the null device, so that the
    interpreter's own flush at exit finds nothing to complain about."""
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.close(null)
    except OSError:
        pass


def _output_failed(error):
    """Exit status 1; one message, none for a closed pipe (as Unix tools end)."""
    _silence_standard_output()
    if error.errno != errno.EPIPE and sys.stderr is not None:
        try:
            print(f"python3 -m tsdlx: standard output cannot be written: {error.strerror or error}", file=sys.stderr)
        except OSError:
            pass
    return 1


def _option(text):
    """NAME=VALUE as in a LIBNAME statement; a value in quotes loses them (a doubled quote
    inside stands for one)."""
    name, sep, value = text.partition("=")
    if not sep or not name:
        raise UsageError(f"{text!r} is not a LIBNAME option written NAME=VALUE")
    if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"":
        value = value[1:-1].replace(value[0] * 2, value[0])
    return name, value


def _split(words):
    """Positional words: names, and OPTION=VALUE items."""
    names, options = [], {}
    for word in words:
        if "=" in word:
            name, value = _option(word)
            if name.upper() in (key.upper() for key in options):
                raise UsageError(f"the LIBNAME option {name.upper()} is given twice")
            options[name] = value
        else:
            names.append(word)
    return names, options


def _number(value):
    if isinstance(value, float):
        text = repr(value)
        return text[:-2] if text.endswith(".0") else text
    return "" if value is None else str(value)


def _write_csv(frame, out):
    import numpy as np

    from ._frames import engine_dates

    writer = csv.writer(out, lineterminator="\n")
    if frame.attrs.get("freq"):
        writer.writerow(["DATE"] + list(frame.columns))
        dates = engine_dates(frame.index).astype(str)
        values = frame.to_numpy()
        for day, row in zip(dates, values):
            writer.writerow([day] + ["" if np.isnan(v) else _number(float(v)) for v in row])
    else:
        writer.writerow(list(frame.columns))
        for row in frame.itertuples(index=False):
            writer.writerow([_number(v) for v in row])


def _write_json(frame, out):
    """One object a line keyed by the variable names, as the C++ tool writes json: DATE as an
    ISO date, missing values null, numbers as the shortest text that reads back the same."""
    import numpy as np

    from ._frames import engine_dates

    def value(v):
        if isinstance(v, float):
            return "null" if np.isnan(v) else _number(v)
        return json.dumps(v, ensure_ascii=False)

    keys = [json.dumps(str(name), ensure_ascii=False) for name in frame.columns]
    if frame.attrs.get("freq"):
        dates = engine_dates(frame.index).astype(str)
        for day, row in zip(dates, frame.to_numpy()):
            cells = [f'"DATE":"{day}"'] + [f"{key}:{value(float(v))}" for key, v in zip(keys, row)]
            out.write("{" + ",".join(cells) + "}\n")
    else:
        for row in frame.itertuples(index=False):
            out.write("{" + ",".join(f"{key}:{value(v)}" for key, v in zip(keys, row)) + "}\n")


def _write_table(frame, out):
    import pandas as pd

    with pd.option_context("display.max_rows", None, "display.max_columns", None, "display.width", 200):
        out.write(frame.to_string(na_rep=".") + "\n")


def _command_members(tsdlx, args):
    names, options = _split(args.words)
    if names:
        raise UsageError("members takes a directory and LIBNAME options only")
    with tsdlx.Library(args.directory, **options) as library:
        for name in library.members():
            print(name)


def _command_contents(tsdlx, args):
    from ._frames import engine_dates

    names, options = _split(args.words)
    if len(names) > 1:
        raise UsageError("contents takes at most one member")
    with tsdlx.Library(args.directory, **options) as library:
        for member in names or library.members():
            frame = library.read(member)
            if frame.attrs.get("freq"):
                dates = engine_dates(frame.index)
                print(f"Member {frame.attrs['member']}: frequency {frame.attrs['freq']}, {len(dates)} observations"
                      + (f", DATE from {dates[0]} to {dates[-1]}" if len(dates) else ""))
            else:
                print(f"Member {frame.attrs['member']}: series description, {len(frame)} observations")
            print(f"  {'#':<4} {'Variable':<10} {'Type':<4} {'Length':>6}  Label")
            for number, v in enumerate(frame.attrs["variables"], 1):
                print(f"  {number:<4} {v['name']:<10} {v['type']:<4} {v['length']:>6}  {v['label']}")
            print()


def _command_print(tsdlx, args):
    names, options = _split(args.words)
    if len(names) != 1:
        raise UsageError("print takes one member")
    frame = tsdlx.read_dlx(args.directory, names[0], **options)
    if args.obs != "all":
        try:
            count = int(args.obs)
        except ValueError:
            raise UsageError(f"--obs takes a count or 'all', not {args.obs!r}") from None
        if count < 0:
            raise UsageError("--obs takes a count that is not negative")
        frame = frame.iloc[:count]
    {"csv": _write_csv, "json": _write_json}.get(args.format, _write_table)(frame, sys.stdout)


def tool_path():
    """The C++ command line tool: TSDLX_TOOL, else the build tree's (beside the package's
    build directory), else the installed one (PREFIX/bin beside PREFIX/lib/python3), else the
    first on PATH."""
    given = os.environ.get("TSDLX_TOOL")
    if given:
        return given
    package = os.path.dirname(os.path.abspath(__file__))
    for candidate in (os.path.join(package, "..", "..", "tools", "tsdlx", "tsdlx"),
                      os.path.join(package, "..", "..", "..", "..", "bin", "tsdlx")):
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.normpath(candidate)
    return shutil.which("tsdlx")


def _command_export(tsdlx, args):
    """Delegated to the C++ tool, so that both write the same files the same way (whole or not
    at all, one per member into a directory)."""
    tool = tool_path()
    if not tool:
        raise tsdlx.EngineError("export needs the tsdlx command line tool (set TSDLX_TOOL to its path)")
    command = [tool, "export", args.directory, *args.words, "-o", args.output, "--format", args.format]
    if os.environ.get("TSDLX_MODULE"):
        command[1:1] = ["--module", os.environ["TSDLX_MODULE"]]
    sys.stdout.flush()
    done = subprocess.run(command)
    if done.returncode:
        raise SystemExit(done.returncode)


def _command_series(tsdlx, args):
    names, options = _split(args.words)
    if names:
        raise UsageError("series takes a directory and LIBNAME options only")
    with tsdlx.Library(args.directory, **options) as library:
        frame = library.series()
    if args.format == "csv":
        _write_csv(frame, sys.stdout)
    else:
        _write_table(frame.set_index(["MEMBER", "NAME"]), sys.stdout)


def _command_plot(tsdlx, args):
    from .plot import image_format, plot_frame

    names, options = _split(args.words)
    if len(names) < 2:
        raise UsageError("plot takes a member and at least one series")
    try:
        image_format(args.output)
    except ValueError as error:
        raise UsageError(str(error)) from None
    member, series = names[0], [name.upper() for name in names[1:]]
    series += [name.upper() for name in args.secondary if name.upper() not in series]
    if not any(key.upper() in ("KEEP", "DROP") for key in options):
        options["KEEP"] = series  # read only what is drawn
    frame = tsdlx.read_dlx(args.directory, member, **options)
    try:
        plot_frame(frame, series, args.output, title=args.title, width=args.width, height=args.height,
                   secondary=[name.upper() for name in args.secondary])
    except KeyError as error:
        raise tsdlx.EngineError(error.args[0]) from None
    print(args.output)


def _parser():
    parser = argparse.ArgumentParser(prog="python3 -m tsdlx", description="DLX libraries through the TSDLXENG engine.",
                                     epilog=EXAMPLE, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--module", help="the engine module to load (else TSDLX_MODULE, else next to the package)")
    parser.add_argument("-v", "--verbose", action="store_true", help="also show the engine's notes")
    from . import __version__
    parser.add_argument("--version", action="version", version=f"tsdlx {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def command(name, function, help_text, words):
        sub = commands.add_parser(name, help=help_text, description=help_text, epilog=EXAMPLE,
                                  formatter_class=argparse.RawDescriptionHelpFormatter)
        sub.add_argument("directory", metavar="DIR", help="the library directory")
        sub.add_argument("words", nargs="*", metavar=words)
        sub.set_defaults(function=function)
        return sub

    command("members", _command_members, "list the members, one a line", "OPTION=VALUE")
    command("contents", _command_contents, "each member's frequency, range and variables", "[MEMBER] OPTION=VALUE")
    printing = command("print", _command_print, "print a member's observations", "MEMBER OPTION=VALUE")
    printing.add_argument("--obs", default="10", help="how many observations: a count or 'all' (10)")
    printing.add_argument("--format", choices=("table", "csv", "json"), default="table")
    export = command("export", _command_export, "write members to csv or json lines files (the tsdlx tool's export)",
                     "[MEMBER...] OPTION=VALUE")
    export.add_argument("-o", "--output", required=True, help="the file (one member) or directory (several)")
    export.add_argument("--format", choices=("csv", "json"), default="csv")
    series = command("series", _command_series, "describe every series of the library (OUTSELECT=ON)", "OPTION=VALUE")
    series.add_argument("--format", choices=("table", "csv"), default="table")
    plot = command("plot", _command_plot, "draw a member's series as lines into a PNG or SVG file",
                   "MEMBER SERIES... OPTION=VALUE")
    plot.add_argument("-o", "--output", required=True, help="the chart file, .png or .svg")
    plot.add_argument("--title", help="the chart's title (the member and its frequency)")
    plot.add_argument("--width", type=float, default=10.0, help="inches (10)")
    plot.add_argument("--height", type=float, default=5.0, help="inches (5)")
    plot.add_argument("--secondary", action="append", default=[], metavar="SERIES",
                      help="draw SERIES against a second y axis on the right (may be repeated)")
    return parser


def _run(argv):
    parser = _parser()
    # Words after an option (plot ... -o FILE SERIES) are positional words all the same.
    args, extra = parser.parse_known_args(argv)
    unknown = [word for word in extra if word.startswith("-")]
    if unknown:
        parser.error("unrecognized arguments: " + " ".join(unknown))
    args.words = list(args.words) + extra
    if args.module:
        os.environ["TSDLX_MODULE"] = args.module
    logging.basicConfig(level=logging.INFO if args.verbose else logging.WARNING, format="%(levelname)s: %(message)s",
                        stream=sys.stderr)
    warnings.showwarning = lambda message, category, *rest: print(f"WARNING: {message}", file=sys.stderr)
    import tsdlx

    try:
        args.function(tsdlx, args)
    except UsageError as error:
        print(f"python3 -m tsdlx {args.command}: {error}", file=sys.stderr)
        return 2
    except (ValueError, TypeError) as error:
        print(f"python3 -m tsdlx {args.command}: {error}", file=sys.stderr)
        return 2
    except tsdlx.EngineError as error:
        print(f"ERROR: {error}", file=sys.stderr)
        return 1
    return 0


def main(argv=None):
    _open_standard_descriptors()
    if sys.stderr is None:  # started without one: messages go nowhere, never into the data
        sys.stderr = open(os.devnull, "w")
    real_stdout = sys.stdout
    sys.stdout = _standard_output()
    try:
        try:
            status = _run(argv)
        except SystemExit as done:  # argparse: --help, or a usage error
            status = done.code if isinstance(done.code, int) else (0 if done.code is None else 2)
        sys.stdout.flush()
    except OutputError as failure:
        return _output_failed(failure.error)
    except BrokenPipeError as error:  # written past the checked stream (a library's own print)
        return _output_failed(error)
    finally:
        sys.stdout = real_stdout if real_stdout is not None else sys.stdout._stream
    return status


if __name__ == "__main__":
    sys.exit(main())
