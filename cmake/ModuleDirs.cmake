# The module's folders, one per layer (docs/architecture.md). The module build and the fuzz
# build both take their sources from these.
set(TSDLX_MODULE_DIRS module host text engine interval dlx member library shell)
