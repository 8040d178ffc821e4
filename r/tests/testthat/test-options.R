# LIBNAME options from read_dlx's arguments, as the engine applies them.

test_that("keep and drop select series by name and pattern, as a vector or one list text", {
  cases <- list(
    list(args = list(keep = c("REALGDP", "CPI")), want = c("REALGDP", "CPI")),
    list(args = list(keep = "REALGDP, CPI"), want = c("REALGDP", "CPI")),
    list(args = list(keep = "REAL*"), want = c("REALGDP", "REALCONS", "REALINV", "REALGOVT", "REALDPI", "REALINT")),
    list(args = list(keep = "M#"), want = "M1"),
    list(args = list(keep = "REAL??T"), want = "REALINT"),
    list(args = list(drop = c("REAL*", "M1")), want = NULL),
    # A keep list of an attribute takes the place of its drop list.
    list(args = list(keep = "REAL*", drop = "REALI*"),
         want = c("REALGDP", "REALCONS", "REALINV", "REALGOVT", "REALDPI", "REALINT")))
  all_series <- setdiff(names(sample_csv("quarterly")), "date")
  for (case in cases) {
    frame <- do.call(sample_read, c(list("QUARTER"), case$args, list(as = "data.frame")))
    want <- if (!is.null(case$want)) case$want else setdiff(all_series, c(grep("^REAL", all_series, value = TRUE), "M1"))
    expect_identical(names(frame), c("DATE", want), info = deparse(case$args))
    given <- stats::setNames(case$args, toupper(names(case$args)))
    expect_identical(attr(frame, "dlx_options")[names(given)], given)
  }
})

test_that("freq with force converts every series, summing or averaging as each series says", {
  monthly <- sample_csv("monthly")
  monthly <- monthly[monthly$date >= as.Date("1959-01-01") & monthly$date < as.Date("1961-01-01"), ]
  quarter <- paste(format(monthly$date, "%Y"), (as.POSIXlt(monthly$date)$mon %/% 3) + 1)
  for (freq in list("QTR", "quarterly", 4)) {
    q <- sample_read("MONTHLY", keep = c("AIRPASS", "CO2_M"), freq = freq, force = TRUE, start = 19590101,
                     end = 19601231)
    expect_identical(attr(q, "dlx_frequency"), "QUARTERLY")
    expect_identical(stats::tsp(q), c(1959, 1960.75, 4))
    expect_equal(unclass(q[, "AIRPASS"]), unname(tapply(monthly$AIRPASS, quarter, sum)), ignore_attr = TRUE)
    expect_equal(unclass(q[, "CO2_M"]), unname(tapply(monthly$CO2_M, quarter, mean)), ignore_attr = TRUE)
  }
  # Without force only the series of the asked frequency are shown.
  co2 <- sample_read("CO2", freq = "MONTHLY")
  meta <- sample_meta("monthly")
  expect_false(is.matrix(co2))
  expect_identical(attr(co2, "labels"), c(CO2_M = meta$description[meta$series == "CO2_M"]))
})

test_that("aggmode STRICT leaves a period without all its values missing, RELAXED does not", {
  # The one-year rate begins in April 1953: its first year lacks three months.
  args <- list("MONTHLY", keep = "TCM1Y", freq = "ANNUAL", force = TRUE, start = 19530101, end = 19551231)
  relaxed <- do.call(sample_read, c(args, aggmode = "RELAXED"))
  strict <- do.call(sample_read, c(args, aggmode = "STRICT"))
  monthly <- sample_csv("monthly")
  year <- format(monthly$date, "%Y")
  expect_identical(stats::tsp(strict), c(1953, 1955, 1))
  expect_true(is.na(strict[[1]]))
  expect_equal(relaxed[[1]], mean(monthly$TCM1Y[year == "1953"], na.rm = TRUE))
  expect_equal(as.numeric(strict[2:3]), as.numeric(tapply(monthly$TCM1Y, year, mean)[c("1954", "1955")]))
  expect_identical(as.numeric(strict[2:3]), as.numeric(relaxed[2:3]))
})

test_that("start and end take a Date, YYYY-MM-DD and YYYYMMDD alike", {
  forms <- list(list(as.Date("1990-01-01"), as.Date("1991-12-31")), list("1990-01-01", "1991-12-31"),
                list(19900101, 19911231), list("19900101", 19911231L))
  reads <- lapply(forms, function(f) sample_read("QUARTER", keep = "REALGDP", start = f[[1]], end = f[[2]]))
  for (r in reads[-1]) {
    expect_identical(as.numeric(r), as.numeric(reads[[1]]))
    expect_identical(stats::tsp(r), stats::tsp(reads[[1]]))
  }
  expect_identical(stats::tsp(reads[[1]]), c(1990, 1991.75, 4))
  quarters <- sample_csv("quarterly")
  expect_identical(as.numeric(reads[[1]]),
                   quarters$REALGDP[quarters$date >= as.Date("1990-01-01") & quarters$date <= as.Date("1991-12-31")])
  # A start inside a period begins with that period.
  expect_identical(stats::start(sample_read("QUARTER", keep = "REALGDP", start = "1990-05-15")), c(1990, 2))
  for (bad in list("1990-13-01", "19900230", "yesterday", 1990, c(19900101, 19910101), TRUE)) {
    expect_error(sample_read("QUARTER", start = bad), class = "tsdlx_usage_error")
  }
})

test_that("other LIBNAME options pass by name, and the engine refuses one it does not know", {
  bea <- quietly(dlx_members(sample_library(), keepsource = "BEA"))
  expect_identical(bea$member, c("MONTHLY", "QUARTER"))
  frame <- sample_read("QUARTER", KEEPSOURCE = "BEA", as = "data.frame")
  expect_identical(names(frame), c("DATE", "REALGDP", "REALCONS", "REALINV", "REALGOVT", "REALDPI"))
  expect_identical(attr(frame, "dlx_libname"), "KEEPSOURCE='BEA'")
  described <- sample_read("QUARTER", outselect = TRUE, keep = "REALGDP", as = "xts")
  expect_s3_class(described, "data.frame")
  expect_identical(described$NAME, "REALGDP")
  unknown <- expect_error(sample_read("QUARTER", bogus = "x"), class = "tsdlx_error")
  expect_identical(unknown$status_hex, "0x80403806")
  expect_match(unknown$errors, "BOGUS", all = FALSE)
  expect_match(conditionMessage(unknown), "BOGUS")
  # Values that would end an option early stay inside their quotes.
  quoted <- expect_error(sample_read("QUARTER", keep = "X' DROP='Y"), class = "tsdlx_error")
  expect_identical(quoted$status_hex, "0x8041F828")  # a keep list that selects nothing
  expect_error(sample_read("QUARTER", keep = "A", KEEP = "B"), "given twice", class = "tsdlx_usage_error")
  expect_error(dlx_members(sample_library(), "unnamed"), class = "tsdlx_usage_error")
})
