# The one engine of the R process: the engine module loaded by the host stand-in on first use,
# and the calls that hand the host's log to R as conditions.

# The engine module: the file TSDLX_MODULE names when it is set, else the module installed
# beside the package's own shared object.
engine_module_path <- function() {
  dll <- getLoadedDLLs()[["tsdlx"]]
  if (is.null(dll)) stop(tsdlx_error("the package's shared object is not loaded"))
  libs <- dirname(dll[["path"]])
  path <- .engine_find_module(libs)
  if (!nzchar(path)) {
    stop(tsdlx_error(paste0("the engine module was not found in ", libs, "; set TSDLX_MODULE to its path")))
  }
  path
}

start_engine <- function(call = NULL) {
  if (.engine_started()) return(invisible(TRUE))
  path <- engine_module_path()
  if (!file.exists(path)) {
    stop(tsdlx_error(paste0("the engine module ", path, " was not found; set TSDLX_MODULE to its path"),
                     call = call))
  }
  result <- .engine_start(normalizePath(path))
  finish(result, call)
  invisible(TRUE)
}

shutdown_engine <- function() {
  # At unload or exit the shared object may already be gone: nothing is left to close then.
  try({
    .engine_close()
    .engine_take_log()
    .engine_take_faults()
  }, silent = TRUE)
  invisible(NULL)
}

# Reports the log and faults an operation left and answers its value, or signals its failure.
finish <- function(result, call) {
  force(result)  # the operation runs before its log is taken
  log <- .engine_take_log()
  faults <- .engine_take_faults()
  if (!isTRUE(result$ok) || length(faults)) {
    # The log of a failure travels in the condition; its notes and warnings are still shown.
    keep <- log$severity %in% c("note", "warning")
    report_log(lapply(log, `[`, keep), call)
    message <- if (isTRUE(result$ok)) "the host saw the engine break its contract" else result$message
    stop(tsdlx_error(message, if (isTRUE(result$ok)) NA_integer_ else result$status, log, faults, call))
  }
  report_log(log, call)
  result$value
}

# Runs an engine operation (a function of no arguments answering the glue's result list).
engine_call <- function(operation, call = NULL) {
  start_engine(call)
  finish(operation(), call)
}

assign_library <- function(path, options_text, call = NULL) {
  engine_call(function() .engine_assign(path, options_text), call)
}

deassign_library <- function(libref) {
  if (.engine_started()) {
    result <- .engine_deassign(libref)
    finish(result, NULL)
  }
  invisible(NULL)
}

# Evaluates fun(libref) with `path` assigned as a library, deassigning it whatever happens.
with_library <- function(path, options_text, fun, call = NULL) {
  libref <- assign_library(path, options_text, call)
  on.exit(deassign_library(libref))
  fun(libref)
}
