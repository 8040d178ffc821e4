# R objects from what the engine delivered for a member.

# The host counts days from 1 January 1960, R from 1 January 1970.
host_epoch_days <- 3653

# The ts frequency of the engine's frequencies that ts can represent.
ts_frequencies <- c(ANNUAL = 1, QUARTERLY = 4, MONTHLY = 12)

read_member <- function(libref, name, call = NULL) {
  engine_call(function() .engine_read(libref, name), call)
}

# TRUE when the member has the data layout: a DATE variable with its display format first.
is_data_layout <- function(data) {
  v <- data$variables
  length(data$numeric) && names(data$numeric)[[1]] == "DATE" && any(v$name == "DATE" & nzchar(v$format))
}

series_labels <- function(data, series) {
  v <- data$variables
  labels <- v$label[match(series, v$name)]
  labels[is.na(labels)] <- ""
  stats::setNames(labels, series)
}

member_attributes <- function(object, name, path, options, frequency, labels) {
  attr(object, "labels") <- labels
  attr(object, "dlx_member") <- name
  attr(object, "dlx_library") <- path
  attr(object, "dlx_frequency") <- frequency
  attr(object, "dlx_options") <- options$options
  attr(object, "dlx_libname") <- options$text
  object
}

member_object <- function(data, name, path, options, as, call = NULL) {
  if (!is_data_layout(data)) return(description_frame(data, name, path, options))
  days <- data$numeric[["DATE"]]
  if (anyNA(days)) stop(tsdlx_error(paste("the member", name, "has observations without a DATE"), call = call))
  dates <- structure(days - host_epoch_days, class = "Date")
  series <- names(data$numeric)[-1]
  values <- data$numeric[-1]
  labels <- series_labels(data, series)
  frequency <- data$frequency
  object <- switch(as,
    ts = ts_object(values, dates, frequency, name, call),
    xts = xts_object(values, dates),
    data.frame = frame_object(values, dates, labels, data))
  if (as == "ts" && length(series) == 1L) attr(object, "label") <- labels[[1]]
  member_attributes(object, name, path, options, frequency, labels)
}

ts_object <- function(values, dates, frequency, name, call) {
  per_year <- unname(ts_frequencies[frequency])
  if (is.na(per_year)) {
    stop(tsdlx_error(sprintf(paste0("the member %s has the frequency %s: as = \"ts\" takes annual, quarterly and monthly members;",
                                    " read it with as = \"xts\" or as = \"data.frame\""),
                             name, if (nzchar(frequency)) frequency else "of an unknown frequency"),
                     call = call, subclass = "tsdlx_frequency_error"))
  }
  first <- as.POSIXlt(dates[[1]])
  period <- switch(as.character(per_year), "1" = 1, "4" = first$mon %/% 3 + 1, "12" = first$mon + 1)
  matrix <- do.call(cbind, unname(values))
  colnames(matrix) <- names(values)
  if (ncol(matrix) == 1L) matrix <- matrix[, 1]
  stats::ts(matrix, start = c(first$year + 1900, period), frequency = per_year)
}

xts_object <- function(values, dates) {
  matrix <- do.call(cbind, unname(values))
  colnames(matrix) <- names(values)
  xts::xts(matrix, order.by = dates)
}

frame_object <- function(values, dates, labels, data) {
  # The columns get their labels before they become a data frame: labelling the columns of a
  # data frame one by one would copy the frame for each.
  columns <- Map(function(column, label) structure(column, label = label), values, labels)
  date_label <- data$variables$label[data$variables$name == "DATE"]
  if (length(date_label) && nzchar(date_label[[1]])) attr(dates, "label") <- date_label[[1]]
  structure(c(list(DATE = dates), columns), names = c("DATE", names(values)), class = "data.frame",
            row.names = c(NA_integer_, -length(dates)))
}

# The OUTSELECT=ON layout: one row per series (the heading row, which repeats the variable
# names, dropped), its attribute texts, and the description the series' zero-length variable
# carries as its label.
description_frame <- function(data, name, path, options) {
  texts <- data$text
  frame <- as.data.frame(texts, stringsAsFactors = FALSE, optional = TRUE)
  names(frame) <- names(texts)
  if (nrow(frame) && identical(unname(unlist(frame[1, , drop = TRUE])), names(texts))) {
    frame <- frame[-1, , drop = FALSE]
  }
  rownames(frame) <- NULL
  v <- data$variables
  if ("NAME" %in% names(frame)) {
    zero <- v$length == 0L
    descriptions <- v$label[zero][match(frame$NAME, v$name[zero])]
    descriptions[is.na(descriptions)] <- ""
    frame$DESCRIPTION <- descriptions
  }
  member_attributes(frame, name, path, options, "", character())
}
