# LIBNAME options from R values. Every option becomes NAME=value in the option text the host's
# tokenizer reads: texts are always quoted (a quote inside doubled), so no value can end its
# option early or bring in another one; dates become the number YYYYMMDD; vectors of texts
# become one quoted, comma-separated list.

date_options <- c("START", "STARTDATE", "STDATE", "BEGIN", "END", "ENDDATE", "ENDATE")
frequency_options <- c("FREQ", "TYPE", "FREQUENCY", "INT", "INTERVAL")

# R's frequencies of ts objects, as the engine names them.
ts_frequency_names <- c("1" = "ANNUAL", "4" = "QTR", "12" = "MONTHLY")

quoted <- function(text) {
  if (grepl("\n|\r", text)) stop(usage_error("an option value cannot hold a line break"))
  paste0("'", gsub("'", "''", text, fixed = TRUE), "'")
}

# YYYYMMDD as a number from a Date, a POSIXt, "YYYY-MM-DD", "YYYYMMDD" or the number itself.
date_number <- function(value, option = "START") {
  bad <- function() {
    stop(usage_error(sprintf("%s= takes a Date, \"YYYY-MM-DD\" or YYYYMMDD, not %s", option,
                             paste(format(value), collapse = " "))))
  }
  if (length(value) != 1L || is.na(value)) bad()
  if (inherits(value, "POSIXt")) value <- as.Date(value)
  if (inherits(value, "Date")) return(as.numeric(format(value, "%Y%m%d")))
  if (is.numeric(value)) {
    if (value != trunc(value) || value < 1e7 || value > 99991231) bad()
    text <- sprintf("%08.0f", value)
  } else if (is.character(value)) {
    text <- trimws(value)
    if (grepl("^[0-9]{4}-[0-9]{2}-[0-9]{2}$", text)) text <- gsub("-", "", text, fixed = TRUE)
    if (!grepl("^[0-9]{8}$", text)) bad()
  } else {
    bad()
  }
  day <- as.Date(text, format = "%Y%m%d")
  if (is.na(day) || format(day, "%Y%m%d") != text) bad()
  as.numeric(text)
}

list_text <- function(name, value) {
  if (!is.character(value) || anyNA(value) || !length(value)) {
    stop(usage_error(sprintf("%s= takes texts, not %s", name, class(value)[[1]])))
  }
  items <- trimws(value)
  if (length(items) > 1L && any(grepl(",", items, fixed = TRUE))) {
    stop(usage_error(sprintf("%s= list items cannot hold a comma, which separates items", name)))
  }
  quoted(paste(items, collapse = ","))
}

value_text <- function(name, value) {
  if (name %in% date_options) return(format(date_number(value, name), scientific = FALSE))
  if (name %in% frequency_options) {
    if (is.numeric(value) && length(value) == 1L && as.character(value) %in% names(ts_frequency_names)) {
      return(quoted(ts_frequency_names[[as.character(value)]]))
    }
    if (!is.character(value) || length(value) != 1L || is.na(value)) {
      stop(usage_error(sprintf("%s= takes a frequency name such as \"QTR\", or 1, 4 or 12", name)))
    }
    return(quoted(trimws(value)))
  }
  if (name == "FORCE" && isTRUE(value)) return("FREQ")
  if (is.logical(value) && length(value) == 1L && !is.na(value)) return(if (value) "ON" else "OFF")
  if (inherits(value, c("Date", "POSIXt"))) return(format(date_number(value, name), scientific = FALSE))
  if (is.numeric(value) && length(value) == 1L && is.finite(value)) return(format(value, scientific = FALSE))
  if (is.character(value)) return(list_text(name, value))
  stop(usage_error(sprintf("%s= cannot take a value of class %s", name, class(value)[[1]])))
}

# The options as given (a named list by upper-case name, NULL and force = FALSE left out) and
# the option text for the LIBNAME statement.
libname_options <- function(named, extra) {
  extra_names <- names(extra)
  if (length(extra) && (is.null(extra_names) || any(!nzchar(extra_names)))) {
    stop(usage_error("every LIBNAME option in ... must be named, as in keepsource = \"BEA\""))
  }
  given <- c(named, extra)
  used <- list()
  for (i in seq_along(given)) {
    name <- names(given)[[i]]
    value <- given[[i]]
    if (!grepl("^[A-Za-z][A-Za-z0-9_]*$", name)) stop(usage_error(sprintf("%s is not a LIBNAME option name", name)))
    key <- toupper(name)
    if (is.null(value) || (key == "FORCE" && identical(value, FALSE))) next
    if (!is.null(used[[key]])) stop(usage_error(sprintf("the LIBNAME option %s is given twice", key)))
    used[[key]] <- value
  }
  text <- paste(vapply(names(used), function(key) paste0(key, "=", value_text(key, used[[key]])), ""),
                collapse = " ")
  list(options = used, text = text)
}
