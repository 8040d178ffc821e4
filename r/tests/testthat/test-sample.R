# Every member of the sample library, read each way, against the CSV it was built from.

# The CSV's values on the member's dates: NA where the CSV has no value or no row.
values_on <- function(expected, dates) {
  series <- setdiff(names(expected), "date")
  out <- matrix(NA_real_, length(dates), length(series), dimnames = list(NULL, series))
  at <- match(expected$date, dates)
  out[at, ] <- as.matrix(expected[, series, drop = FALSE])
  out
}

ts_members <- c(ANNUAL = 1, QUARTER = 4, MONTHLY = 12, CO2 = 1)

for (member in names(sample_members)) {
  test_that(paste("the member", member, "holds its CSV's values, read as a data frame, an xts and a ts"), {
    spec <- sample_members[[member]]
    expected <- expected_rows(spec)
    series <- setdiff(names(expected), "date")
    meta <- sample_meta(spec$file)
    descriptions <- stats::setNames(meta$description, meta$series)[series]

    frame <- sample_read(member, as = "data.frame")
    expect_s3_class(frame, "data.frame")
    expect_identical(names(frame), c("DATE", series))
    expect_s3_class(frame$DATE, "Date")
    # One observation per period, from the first value of any series to the last; every date
    # of the CSV is a DATE of the member.
    expect_identical(frame$DATE[[1]], expected$date[[1]])
    expect_identical(frame$DATE[[nrow(frame)]], expected$date[[nrow(expected)]])
    expect_true(all(expected$date %in% frame$DATE))
    expect_false(is.unsorted(frame$DATE, strictly = TRUE))
    want <- values_on(expected, frame$DATE)
    got <- as.matrix(frame[, series, drop = FALSE])
    dimnames(got) <- dimnames(want)
    expect_identical(got, want)
    for (s in series) expect_identical(attr(frame[[s]], "label"), descriptions[[s]])
    expect_identical(attr(frame, "labels"), descriptions)
    expect_identical(attr(frame, "dlx_member"), member)

    x <- sample_read(member, as = "xts")
    expect_s3_class(x, "xts")
    expect_s3_class(zoo::index(x), "Date")
    expect_identical(as.numeric(zoo::index(x)), as.numeric(frame$DATE))
    core <- zoo::coredata(x)
    dimnames(core) <- dimnames(want)
    expect_identical(core, want)
    expect_identical(attr(x, "labels"), descriptions)
    expect_identical(attr(x, "dlx_frequency"), attr(frame, "dlx_frequency"))

    if (member %in% names(ts_members)) {
      t <- sample_read(member, as = "ts")
      per_year <- ts_members[[member]]
      expect_s3_class(t, "ts")
      expect_identical(stats::frequency(t), per_year)
      first <- as.POSIXlt(expected$date[[1]])
      period <- switch(as.character(per_year), "1" = 1, "4" = first$mon %/% 3 + 1, "12" = first$mon + 1)
      expect_equal(stats::start(t), c(first$year + 1900, period))
      values <- if (is.matrix(t)) unclass(t) else matrix(unclass(t), ncol = 1)
      attributes(values) <- list(dim = dim(want), dimnames = dimnames(want))
      expect_identical(values, want)
      if (length(series) > 1) {
        expect_s3_class(t, "mts")
        expect_identical(colnames(t), series)
      } else {
        expect_false(is.matrix(t))
        expect_identical(attr(t, "label"), descriptions[[1]])
      }
    } else {
      expect_error(sample_read(member, as = "ts"), class = "tsdlx_frequency_error")
    }
  })
}

test_that("a whole library reads every member, each as it reads alone", {
  everything <- quietly(read_dlx(sample_library(), as = "xts"))
  expect_identical(names(everything), names(sample_members)[order(names(sample_members))])
  for (member in c("NYSE", "ANNUAL")) {
    expect_identical(everything[[member]], sample_read(member, as = "xts"))
  }
  # With FORCE=FREQ the frequency one member needs lowered does not reach the next member.
  forced <- quietly(read_dlx(sample_library(), freq = "QTR", force = TRUE, as = "xts"))
  for (member in rev(names(forced))) {
    expect_identical(forced[[member]], quietly(read_dlx(sample_library(), member, freq = "QTR", force = TRUE,
                                                        as = "xts")))
  }
})

test_that("forked R processes read the members as the parent does, and the parent goes on reading", {
  skip_on_os("windows")
  here <- quietly(read_dlx(sample_library(), as = "xts"))
  children <- parallel::mclapply(names(here), function(member) quietly(read_dlx(sample_library(), member,
                                                                               as = "xts")),
                                 mc.cores = 3)
  for (i in seq_along(here)) expect_identical(children[[i]], here[[i]], info = names(here)[[i]])
  expect_identical(quietly(read_dlx(sample_library(), "QUARTER", as = "xts")), here$QUARTER)
})
