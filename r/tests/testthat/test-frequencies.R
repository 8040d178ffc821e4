# The index each frequency gets: ts start and frequency, and the xts Date index.

test_that("annual, quarterly and monthly members are ts of frequency 1, 4 and 12 from their first period", {
  cases <- list(
    list(member = "ANNUAL", args = list(keep = "CO2_A"), tsp = c(1959, 2018, 1), dlx = "ANNUAL"),
    list(member = "QUARTER", args = list(keep = "REALGDP", start = "1960-08-20"), tsp = c(1960.5, 2009.5, 4),
         dlx = "QUARTERLY"),
    list(member = "MONTHLY", args = list(keep = "TCM1Y"), tsp = c(1953.25, 1999 + 8 / 12, 12), dlx = "MONTHLY"),
    list(member = "MONTHLY", args = list(keep = "TCM1Y", freq = "QTR", force = TRUE, start = 19530401),
         tsp = c(1953.25, 1999.5, 4), dlx = "QUARTERLY"))
  for (case in cases) {
    t <- do.call(sample_read, c(list(case$member), case$args))
    expect_equal(stats::tsp(t), case$tsp, info = case$member)
    expect_identical(attr(t, "dlx_frequency"), case$dlx)
    x <- do.call(sample_read, c(list(case$member), case$args, list(as = "xts")))
    # The xts index is the first day of each of the same periods.
    month <- (as.integer(stats::cycle(t)) - 1L) * (12L / as.integer(stats::frequency(t))) + 1L
    first_days <- as.Date(sprintf("%d-%02d-01", as.integer(floor(stats::time(t) + 1e-9)), month))
    expect_identical(as.numeric(zoo::index(x)), as.numeric(first_days))
    expect_identical(as.numeric(zoo::coredata(x)), as.numeric(t))
  }
})

test_that("weekly and business-day members are xts indexed by their dates, and as = ts refuses them", {
  cases <- list(
    list(member = "WEEKLY", args = list(), dlx = "WEEK.7", weekday = "Saturday", step = 7),
    list(member = "WEEKWED", args = list(), dlx = "WEEK.4", weekday = "Wednesday", step = 7),
    list(member = "WEEKFRI", args = list(), dlx = "WEEK.6", weekday = "Friday", step = 7),
    # Every weekly series shown in the weeks FREQ= names.
    list(member = "NYSE", args = list(freq = "WEEK.2", force = TRUE, start = 19720103), dlx = "WEEK.2",
         weekday = "Monday", step = 7),
    list(member = "BUSINESS", args = list(), dlx = "DAILY", weekday = c("Monday", "Tuesday", "Wednesday",
                                                                        "Thursday", "Friday"), step = c(1, 3)))
  for (case in cases) {
    x <- quietly(do.call(read_dlx, c(list(sample_library(), case$member), case$args, list(as = "xts"))))
    index <- zoo::index(x)
    expect_s3_class(index, "Date")
    expect_identical(attr(x, "dlx_frequency"), case$dlx, info = case$member)
    expect_setequal(unique(weekdays(index)), case$weekday)
    expect_setequal(unique(as.numeric(diff(index))), case$step)
    failure <- expect_error(quietly(do.call(read_dlx, c(list(sample_library(), case$member), case$args))),
                            class = "tsdlx_frequency_error")
    expect_s3_class(failure, "tsdlx_error")
    expect_match(conditionMessage(failure), case$dlx, fixed = TRUE)
    expect_match(conditionMessage(failure), "as = \"xts\"", fixed = TRUE)
  }
})
