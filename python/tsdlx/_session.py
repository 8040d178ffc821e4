"""The one engine of the process: the host stand-in with the engine module loaded from its
file, as the host loads it. Every engine operation goes through ``call``, which hands the
host log's notes to ``logging`` (logger ``tsdlx``), its warnings to ``warnings``
(``EngineWarning``), and turns a failure or a host fault into ``EngineError``."""

import atexit
import logging
import os
import sys
import threading
import warnings

from . import _native
from ._errors import EngineError, EngineWarning

logger = logging.getLogger("tsdlx")
logger.addHandler(logging.NullHandler())  # shown where the application configures logging

MODULE_FILE = "tsdlxeng.dll" if sys.platform == "win32" else "tsdlxeng.so"

_lock = threading.RLock()
_session = None      # the native session: one host for the life of the process
_started = False
_exit_hook = False


def module_candidates():
    """Where the engine module is looked for, in order: ``TSDLX_MODULE``, the package's own
    directory (the build tree's and pip's layout), the installed layout's ``PREFIX/lib/tsdlx``
    for a package in ``PREFIX/lib/python3/dist-packages``, and the directory that holds the
    package."""
    env = os.environ.get("TSDLX_MODULE")
    if env:
        return [env]
    here = os.path.dirname(os.path.abspath(__file__))
    prefix_lib = os.path.dirname(os.path.dirname(os.path.dirname(here)))
    return [os.path.join(here, MODULE_FILE), os.path.join(prefix_lib, "tsdlx", MODULE_FILE),
            os.path.join(os.path.dirname(here), MODULE_FILE)]


def find_module():
    candidates = module_candidates()
    if os.environ.get("TSDLX_MODULE"):
        return candidates[0]
    for candidate in candidates:
        if os.path.isfile(candidate):
            return candidate
    raise EngineError(f"the engine module {MODULE_FILE} was not found (looked for "
                      + " and ".join(candidates) + "); set TSDLX_MODULE to its path")


def _outside_frame_level():
    """The stack level of the first caller outside this package, for warnings."""
    frame = sys._getframe(1)
    level = 1
    package = __name__.rsplit(".", 1)[0] + "."
    while frame is not None and frame.f_globals.get("__name__", "").startswith(package):
        frame = frame.f_back
        level += 1
    return level


def warn(text):
    """An EngineWarning, attributed to the first caller outside the package."""
    warnings.warn(text, EngineWarning, stacklevel=_outside_frame_level())


def _dispatch(lines, report_errors):
    for line in lines:
        if line.startswith("NOTE: "):
            logger.info("%s", line[len("NOTE: "):])
        elif line.startswith("WARNING: "):
            warn(line[len("WARNING: "):])
        elif line.startswith("ERROR: "):
            if report_errors:
                logger.error("%s", line[len("ERROR: "):])
        else:
            logger.info("%s", line)


def _native_session():
    """The started native session (starting it on first use)."""
    global _session, _started, _exit_hook
    if _session is None:
        _session = _native.Session()
    if not _started:
        path = find_module()
        try:
            _session.start(path)
        except _native.Failure as failure:
            lines = _session.take_log()
            faults = _session.take_faults()
            _dispatch(lines, report_errors=False)
            raise EngineError(failure.args[0], lines, failure.args[1], faults) from None
        _started = True
        if not _exit_hook:
            atexit.register(shutdown)
            _exit_hook = True
    return _session


def call(operation, *args, log=None):
    """Runs ``operation(session, *args)`` on the engine and reports its log; the log lines
    are also appended to the list ``log`` when one is given."""
    with _lock:
        session = _native_session()
        failure = None
        result = None
        try:
            result = operation(session, *args)
        except _native.Failure as caught:
            failure = caught
        lines = session.take_log()
        faults = session.take_faults()
    if log is not None:
        log.extend(lines)
    _dispatch(lines, report_errors=failure is None and not faults)
    if failure is not None:
        raise EngineError(failure.args[0], lines, failure.args[1], faults)
    if faults:
        raise EngineError("the host saw the engine break its contract", lines, 0, faults)
    return result


def module_path():
    """The file of the engine module in use (loading it if it is not loaded yet)."""
    return call(lambda session: session.module_path)


def live_blocks():
    """Live blocks of the host's task, engine and work pools: what the engine holds now."""
    return call(lambda session: dict(session.live_blocks()))


def started():
    return _started


def shutdown():
    """Terminates the engine (at exit, or by hand); the next operation starts it again."""
    global _started
    with _lock:
        if _session is not None and _started:
            _session.close()
            _started = False
            _dispatch(_session.take_log(), report_errors=True)
