#' Read members of a DLX library
#'
#' Assigns the directory \code{path} as a library through the engine, with the
#' LIBNAME options the arguments give, and reads one member or every member.
#'
#' @param path the library: a directory of DLX databases (a \file{.DAT} file
#'   with its \file{.idx} file is one member).
#' @param member the member's name (case does not matter), or \code{NULL} for
#'   every member.
#' @param keep,drop series names or patterns (\code{?} any character, \code{#}
#'   a digit, \code{*} any run of characters), as a character vector or one
#'   comma-separated text: KEEP= and DROP=.
#' @param freq the member's frequency: an engine frequency name
#'   (\code{"ANNUAL"}, \code{"QTR"}, \code{"MONTHLY"}, \code{"WEEK.4"},
#'   \code{"DAY"}, ...) or a \code{ts} frequency 1, 4 or 12: FREQ=.
#' @param force \code{TRUE} converts every series to \code{freq}
#'   (FORCE=FREQ).
#' @param aggmode \code{"STRICT"} or \code{"RELAXED"} aggregation when series
#'   are converted: AGGMODE=.
#' @param start,end the first and last date to read: a \code{Date},
#'   \code{"YYYY-MM-DD"} or the number YYYYMMDD: START= and END=.
#' @param ... any other LIBNAME option by name, such as \code{keepsource =
#'   "BEA"}, \code{dropgroup = "X*"} or \code{outselect = TRUE}. Texts are
#'   quoted, character vectors become comma-separated lists, \code{TRUE} and
#'   \code{FALSE} become ON and OFF. An option the engine does not know is a
#'   \code{tsdlx_error}.
#' @param as what each member becomes: \code{"ts"} a \code{ts} (an \code{mts}
#'   for several series) of frequency 1, 4 or 12, for annual, quarterly and
#'   monthly members only; \code{"xts"} an \code{xts} indexed by \code{Date}
#'   for every frequency; \code{"data.frame"} a data frame with a \code{DATE}
#'   column of class \code{Date} and one numeric column per series.
#'
#' @return For one member, its object; without \code{member}, a named list of
#'   every member's object in the order of the library's listing (a member in
#'   which the options select no series is left out, with a
#'   \code{tsdlx_warning}). Missing values are \code{NA}. Each series'
#'   description is its \code{label}: the attribute \code{label} of each data
#'   frame column (and of a single-series \code{ts}), and the named character
#'   vector attribute \code{labels} of every object. The attributes
#'   \code{dlx_member}, \code{dlx_library}, \code{dlx_frequency} (the engine's
#'   name: \code{"ANNUAL"}, \code{"QUARTERLY"}, \code{"MONTHLY"},
#'   \code{"WEEK.1"} to \code{"WEEK.7"}, \code{"WEEKLY"}, \code{"DAILY"}),
#'   \code{dlx_options} (the options as given) and \code{dlx_libname} (the
#'   option text handed to the engine) describe where the object came from.
#'   With \code{outselect = TRUE} a member describes its series instead, and
#'   is a data frame whatever \code{as} says (see \code{\link{dlx_series}}).
#'
#' @seealso \code{\link{dlx_members}}, \code{\link{dlx_contents}},
#'   \code{\link{dlx_series}}, \code{\link{tsdlx_conditions}}.
#' @examples
#' library_path <- system.file("extdata", "library", package = "tsdlx")
#' gdp <- read_dlx(library_path, "QUARTER", keep = c("REALGDP", "REALCONS"),
#'                 start = "1990-01-01")
#' frequency(gdp)
#' attr(gdp, "labels")
#'
#' yearly <- read_dlx(library_path, "MONTHLY", keep = "AIRPASS",
#'                    freq = "ANNUAL", force = TRUE, aggmode = "RELAXED")
#' window(yearly, 1950, 1955)
#'
#' weeks <- read_dlx(library_path, "WEEKLY", as = "xts", end = 19590101)
#' head(weeks)
#'
#' frame <- read_dlx(library_path, "ANNUAL", keep = "CO2*", as = "data.frame")
#' str(frame)
#'
#' everything <- suppressMessages(read_dlx(library_path, as = "xts"))
#' names(everything)
#' @export
read_dlx <- function(path, member = NULL, keep = NULL, drop = NULL, freq = NULL, force = FALSE,
                     aggmode = NULL, start = NULL, end = NULL, ..., as = c("ts", "xts", "data.frame")) {
  call <- sys.call()
  as <- match.arg(as)
  path <- library_path(path)
  options <- libname_options(list(keep = keep, drop = drop, freq = freq, force = force, aggmode = aggmode,
                                  start = start, end = end), list(...))
  if (!is.null(member)) {
    name <- member_name(member)
    return(with_library(path, options$text, function(libref) {
      member_object(read_member(libref, name, call), name, path, options, as, call)
    }, call))
  }
  names <- with_library(path, options$text, function(libref) engine_call(function() .engine_members(libref), call),
                        call)
  objects <- list()
  # Each member is read from an assignment of its own, so what the engine adjusts for one
  # member (a frequency lowered for FORCE=FREQ, a START= dropped) never reaches the next.
  for (name in names) {
    object <- tryCatch(
      with_library(path, options$text, function(libref) {
        member_object(read_member(libref, name, call), name, path, options, as, call)
      }, call),
      tsdlx_error = function(e) {
        if (!nothing_selected(e)) stop(e)
        warning(tsdlx_warning(paste0("the member ", name, " is left out: ", conditionMessage(e)), call))
        NULL
      })
    if (!is.null(object)) objects[[name]] <- object
  }
  objects
}

# Open failures that say a member has nothing the options select: a database without series,
# or none of whose series pass the selection.
nothing_selected <- function(e) isTRUE(e$status_hex %in% c("0x80403809", "0x8041F828")) && !length(e$faults)

library_path <- function(path) {
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    stop(usage_error("path must be one directory name"))
  }
  normalizePath(path.expand(path), mustWork = FALSE)
}

max_member_name <- 32L

# The member name as the host hands it to the engine: upper case, and a plain name. A name
# that could reach outside the library directory is refused here, whatever the engine would
# do with it.
member_name <- function(member) {
  if (!is.character(member) || length(member) != 1L || is.na(member)) {
    stop(usage_error("a member name is one text"))
  }
  name <- toupper(trimws(member))
  if (!nzchar(name)) stop(usage_error("a member name cannot be empty"))
  if (nchar(name, "bytes") > max_member_name) {
    stop(usage_error(sprintf("the member name %s is longer than %d characters", member, max_member_name)))
  }
  if (grepl("[/\\\\:]|\\.\\.|[[:cntrl:]]", name)) stop(usage_error(sprintf("%s is not a plain member name", member)))
  name
}
