#' Errors, warnings and notes of the engine
#'
#' Everything the engine and the host say while the package works reaches R as
#' a condition:
#' \itemize{
#'   \item an operation the engine refuses or fails is an error of class
#'     \code{tsdlx_error} (and \code{error}). Its fields: \code{message},
#'     \code{status} (the engine's status code as an integer, \code{NA} when
#'     the failure is not the engine's), \code{status_hex} (the code written
#'     \code{"0x80403806"}), \code{log} (every log line the operation produced,
#'     notes and warnings included, as the host wrote them), \code{errors} (the
#'     texts of its error lines) and \code{faults} (contract faults the host
#'     saw). Arguments the package refuses before the engine sees them are
#'     \code{tsdlx_error}s of the subclass \code{tsdlx_usage_error}; a member
#'     that \code{as = "ts"} cannot represent is a \code{tsdlx_frequency_error};
#'   \item the engine's warnings are R warnings of class \code{tsdlx_warning};
#'   \item its notes are messages of class \code{tsdlx_note}, given to
#'     \code{\link{message}}: \code{\link{suppressMessages}} muffles them.
#' }
#' Warnings and notes have the field \code{member}: the member the engine was
#' working on when it wrote them (\code{""} for the library or the engine).
#'
#' @name tsdlx_conditions
#' @examples
#' library_path <- system.file("extdata", "library", package = "tsdlx")
#' failure <- tryCatch(read_dlx(library_path, "QUARTER", bogus = 1),
#'                     tsdlx_error = function(e) e)
#' failure$status_hex
#' failure$errors
#' quarters <- suppressMessages(read_dlx(library_path, "QUARTER"))
#' withCallingHandlers(
#'   read_dlx(library_path, "MONTHLY", keep = "AIRPASS"),
#'   tsdlx_note = function(m) {
#'     cat("engine note:", conditionMessage(m))
#'     invokeRestart("muffleMessage")
#'   })
NULL

hex_status <- function(status) {
  if (is.null(status) || length(status) != 1L || is.na(status)) return(NA_character_)
  value <- as.numeric(status)
  if (value < 0) value <- value + 2^32
  high <- value %/% 65536
  low <- value %% 65536
  sprintf("0x%04X%04X", as.integer(high), as.integer(low))
}

log_lines <- function(log) {
  prefix <- c(note = "NOTE: ", warning = "WARNING: ", error = "ERROR: ", other = "")
  if (!length(log$text)) return(character())
  paste0(prefix[log$severity], log$text)
}

tsdlx_error <- function(message, status = NA_integer_, log = NULL, faults = character(),
                        call = NULL, subclass = NULL) {
  log <- log %||% list(severity = character(), text = character())
  errors <- log$text[log$severity %in% c("error", "other")]
  details <- c(errors, if (length(faults)) paste("host fault:", faults))
  text <- if (length(details)) paste0(message, ": ", paste(details, collapse = " ")) else message
  structure(
    class = c(subclass, "tsdlx_error", "error", "condition"),
    list(message = text, call = call, status = if (is.null(status)) NA_integer_ else as.integer(status),
         status_hex = hex_status(status), log = log_lines(log), errors = errors, faults = faults))
}

usage_error <- function(message, call = NULL) {
  tsdlx_error(message, call = call, subclass = "tsdlx_usage_error")
}

tsdlx_warning <- function(message, call = NULL, member = "") {
  structure(class = c("tsdlx_warning", "warning", "condition"), list(message = message, call = call, member = member))
}

tsdlx_note <- function(message, call = NULL, member = "") {
  structure(class = c("tsdlx_note", "message", "condition"),
            list(message = paste0(message, "\n"), call = call, member = member))
}

# Hands the log of a successful operation to R: notes (and lines without a severity) to
# message(), warnings to warning(). Error lines of an operation that still succeeded are
# reported as warnings, so that nothing the engine says is lost.
report_log <- function(log, call = NULL) {
  for (i in seq_along(log$text)) {
    text <- log$text[[i]]
    member <- if (length(log$member) >= i) log$member[[i]] else ""
    switch(log$severity[[i]],
           warning = , error = warning(tsdlx_warning(text, call, member)),
           message(tsdlx_note(text, call, member)))
  }
}

`%||%` <- function(a, b) if (is.null(a)) b else a
