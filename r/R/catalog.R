#' List the members of a DLX library
#'
#' @inheritParams read_dlx
#' @param ... LIBNAME options by name, as in \code{\link{read_dlx}}: a member
#'   in which they select no series is not listed.
#' @return A data frame with one row per member and the column \code{member},
#'   in the order of the engine's listing.
#' @examples
#' library_path <- system.file("extdata", "library", package = "tsdlx")
#' dlx_members(library_path)
#' suppressMessages(dlx_members(library_path, keepsource = "BEA"))
#' @export
dlx_members <- function(path, ...) {
  call <- sys.call()
  path <- library_path(path)
  options <- libname_options(list(), list(...))
  names <- with_library(path, options$text, function(libref) engine_call(function() .engine_members(libref), call),
                        call)
  data.frame(member = as.character(names), stringsAsFactors = FALSE)
}

#' Describe the variables of a member
#'
#' Reads the member as \code{\link{read_dlx}} does and describes what the
#' engine hands the host.
#'
#' @inheritParams read_dlx
#' @param member the member's name, or \code{NULL} for every member.
#' @param ... LIBNAME options by name, as in \code{\link{read_dlx}}.
#' @return A data frame with one row per variable: \code{member},
#'   \code{variable}, \code{type} (\code{"numeric"} or \code{"character"}),
#'   \code{length} (in bytes), \code{format} (the display format, for
#'   \code{DATE}), \code{label}, and for each member its \code{frequency} (the
#'   engine's name), \code{first} and \code{last} date (class \code{Date}) and
#'   number of \code{observations}.
#' @examples
#' library_path <- system.file("extdata", "library", package = "tsdlx")
#' dlx_contents(library_path, "QUARTER", keep = "REAL*")
#' @export
dlx_contents <- function(path, member = NULL, ...) {
  call <- sys.call()
  path <- library_path(path)
  options <- libname_options(list(), list(...))
  names <- if (is.null(member)) {
    with_library(path, options$text, function(libref) engine_call(function() .engine_members(libref), call), call)
  } else {
    member_name(member)
  }
  frames <- lapply(names, function(name) {
    data <- with_library(path, options$text, function(libref) read_member(libref, name, call), call)
    v <- data$variables
    dates <- if (is_data_layout(data)) data$numeric[["DATE"]] - host_epoch_days else numeric()
    data.frame(member = rep(name, length(v$name)), variable = v$name, type = v$type, length = v$length,
               format = v$format, label = v$label, frequency = rep(data$frequency, length(v$name)),
               first = structure(rep(if (length(dates)) dates[[1]] else NA_real_, length(v$name)), class = "Date"),
               last = structure(rep(if (length(dates)) dates[[length(dates)]] else NA_real_, length(v$name)),
                                class = "Date"),
               observations = rep(data$observations, length(v$name)), stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, frames)
  rownames(out) <- NULL
  out
}

#' Describe the series of a DLX library
#'
#' Reads the library with OUTSELECT=ON, in which each member describes its
#' series instead of holding their data.
#'
#' @inheritParams read_dlx
#' @param member a member's name, or \code{NULL} for every member.
#' @param ... LIBNAME options by name, as in \code{\link{read_dlx}}, to select
#'   the series (\code{keep = "GDP*"}, \code{keepsource = "BEA"}).
#' @return A data frame with one row per selected series: \code{MEMBER},
#'   \code{NAME}, \code{SOURCE}, \code{GEOG1}, \code{GEOG2}, \code{SHORTSRC},
#'   \code{LONGSRC} and \code{DESCRIPTION}.
#' @examples
#' library_path <- system.file("extdata", "library", package = "tsdlx")
#' suppressMessages(dlx_series(library_path, keep = "CO2*"))
#' @export
dlx_series <- function(path, member = NULL, ...) {
  call <- sys.call()
  path <- library_path(path)
  extra <- list(...)
  extra <- extra[toupper(names(extra) %||% character()) != "OUTSELECT"]
  options <- libname_options(list(), c(extra, list(OUTSELECT = TRUE)))
  columns <- c("MEMBER", "NAME", "SOURCE", "GEOG1", "GEOG2", "SHORTSRC", "LONGSRC", "DESCRIPTION")
  out <- with_library(path, options$text, function(libref) {
    names <- if (is.null(member)) engine_call(function() .engine_members(libref), call) else member_name(member)
    frames <- list()
    for (name in names) {
      frame <- tryCatch(description_frame(read_member(libref, name, call), name, path, options),
                        tsdlx_error = function(e) if (is.null(member) && nothing_selected(e)) NULL else stop(e))
      if (is.null(frame)) next
      frame <- cbind(MEMBER = rep(name, nrow(frame)), frame, stringsAsFactors = FALSE)
      frames[[length(frames) + 1L]] <- frame[, intersect(columns, names(frame)), drop = FALSE]
    }
    frames
  }, call)
  if (!length(out)) {
    return(as.data.frame(stats::setNames(replicate(length(columns), character(), simplify = FALSE), columns),
                         stringsAsFactors = FALSE))
  }
  out <- do.call(rbind, out)
  rownames(out) <- NULL
  attributes(out)[c("labels", "dlx_member", "dlx_frequency")] <- NULL
  out
}
