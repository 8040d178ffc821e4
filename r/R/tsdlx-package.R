#' tsdlx: DLX time-series libraries in R
#'
#' The package reads a directory of DLX databases as a library through the
#' TSDLXENG engine module. The module is loaded, as a host system loads it, by
#' the host stand-in compiled into the package; the module itself is installed
#' inside the package and found there at run time.
#'
#' \itemize{
#'   \item \code{\link{read_dlx}} reads one member, or every member, as
#'     \code{ts}, \code{xts} or data frame objects;
#'   \item \code{\link{dlx_members}}, \code{\link{dlx_contents}} and
#'     \code{\link{dlx_series}} describe a library;
#'   \item \code{\link{tsdlx_conditions}} explains the engine's errors,
#'     warnings and notes as R conditions.
#' }
#'
#' @keywords internal
#' @useDynLib tsdlx, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"

engine_state <- new.env(parent = emptyenv())

.onLoad <- function(libname, pkgname) {
  # The engine is terminated when R exits, before the shared objects are unloaded.
  reg.finalizer(engine_state, function(e) shutdown_engine(), onexit = TRUE)
}

.onUnload <- function(libpath) {
  shutdown_engine()
  library.dynam.unload("tsdlx", libpath)
}
