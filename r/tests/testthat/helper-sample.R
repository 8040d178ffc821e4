# The sample library and the CSVs it was built from: the build tree's (TSDLX_SAMPLE_LIBRARY,
# TSDLX_SAMPLE_DATA, as the CTest run sets them), else the copy installed with the package.
sample_library <- function() {
  path <- Sys.getenv("TSDLX_SAMPLE_LIBRARY")
  if (!nzchar(path)) path <- system.file("extdata", "library", package = "tsdlx")
  if (!file.exists(file.path(path, "MONTHLY.DAT"))) stop("no sample library at ", path)
  path
}

sample_data <- function() {
  path <- Sys.getenv("TSDLX_SAMPLE_DATA")
  if (!nzchar(path)) path <- system.file("extdata", "data", package = "tsdlx")
  if (!file.exists(file.path(path, "monthly.csv"))) stop("no sample CSVs at ", path)
  path
}

quietly <- function(expr) suppressWarnings(suppressMessages(expr))

# The member read from the sample library without the engine's notes.
sample_read <- function(member, ...) suppressMessages(read_dlx(sample_library(), member, ...))

# A CSV of the sample data: a DATE column of class Date and its series as numbers.
sample_csv <- function(file) {
  frame <- utils::read.csv(file.path(sample_data(), paste0(file, ".csv")), check.names = FALSE,
                           stringsAsFactors = FALSE, na.strings = "")
  frame$date <- as.Date(frame$date)
  frame
}

sample_meta <- function(file) {
  utils::read.csv(file.path(sample_data(), paste0(file, ".meta.csv")), stringsAsFactors = FALSE,
                  na.strings = character(), colClasses = "character")
}

# member: the CSV it was built from, the series of it the member holds (NULL for all) and the
# first year the member keeps.
sample_members <- list(
  ANNUAL = list(file = "annual", series = NULL, first_year = 1900),
  QUARTER = list(file = "quarterly", series = NULL, first_year = NULL),
  MONTHLY = list(file = "monthly", series = NULL, first_year = NULL),
  WEEKLY = list(file = "weekly", series = NULL, first_year = NULL),
  WEEKWED = list(file = "weekly_wed", series = NULL, first_year = NULL),
  WEEKFRI = list(file = "weekly_fri", series = NULL, first_year = NULL),
  BUSINESS = list(file = "business", series = NULL, first_year = NULL),
  CO2 = list(file = "annual", series = "CO2_A", first_year = 1900),
  NYSE = list(file = "weekly_wed", series = "NYSE_W", first_year = NULL)
)

# The rows of the CSV a member holds: from the first value of any of its series to the last.
expected_rows <- function(spec) {
  frame <- sample_csv(spec$file)
  if (!is.null(spec$first_year)) frame <- frame[as.integer(format(frame$date, "%Y")) >= spec$first_year, ]
  series <- if (is.null(spec$series)) setdiff(names(frame), "date") else spec$series
  frame <- frame[, c("date", series), drop = FALSE]
  present <- which(rowSums(!is.na(frame[, series, drop = FALSE])) > 0)
  frame <- frame[min(present):max(present), , drop = FALSE]
  rownames(frame) <- NULL
  frame
}
