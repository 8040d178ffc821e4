"""DLX time-series libraries into pandas, read through the TSDLXENG engine.

The engine module (``tsdlxeng.so``) is loaded the way the host system loads it, from
``TSDLX_MODULE`` or from next to this package, and every member is read through its shell:

    import tsdlx
    monthly = tsdlx.read_dlx("build/release/examples/library", "MONTHLY")
    quarters = tsdlx.read_dlx(path, "MONTHLY", freq="QTR", force=True, keep=["AIRPASS", "TCM*"])
    with tsdlx.Library(path, start="1990-01-01") as lib:
        frames = {name: lib.read(name) for name in lib.members()}
        catalogue = lib.series()
"""

from ._errors import EngineError, EngineWarning
from ._reader import Library, read_dlx
from ._session import live_blocks, module_path, shutdown

__all__ = ["read_dlx", "Library", "EngineError", "EngineWarning", "module_path", "live_blocks", "shutdown"]
__version__ = "1.0.0"
