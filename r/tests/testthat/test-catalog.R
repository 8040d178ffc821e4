# The library's listing, a member's contents and the description of its series.

test_that("dlx_members lists every member, and only those the options select series in", {
  expect_identical(quietly(dlx_members(sample_library())),
                   data.frame(member = sort(names(sample_members)), stringsAsFactors = FALSE))
  expect_identical(quietly(dlx_members(sample_library(), keep = "CO2*"))$member,
                   c("ANNUAL", "CO2", "MONTHLY", "WEEKLY"))
})

test_that("dlx_contents describes each variable, the frequency, the dates and the size", {
  contents <- quietly(dlx_contents(sample_library(), "quarter", keep = "REAL*"))
  meta <- sample_meta("quarterly")
  expect_identical(names(contents), c("member", "variable", "type", "length", "format", "label", "frequency",
                                      "first", "last", "observations"))
  expect_identical(contents$variable, c("DATE", grep("^REAL", meta$series, value = TRUE)))
  expect_identical(contents$label[-1], meta$description[match(contents$variable[-1], meta$series)])
  expect_identical(unique(contents$member), "QUARTER")
  expect_identical(contents$format, c("YYQ", rep("", nrow(contents) - 1)))
  expect_identical(unique(contents$type), "numeric")
  expect_identical(unique(contents$length), 8L)
  expect_identical(unique(contents$frequency), "QUARTERLY")
  expect_identical(unique(contents$first), as.Date("1959-01-01"))
  expect_identical(unique(contents$last), as.Date("2009-07-01"))
  expect_identical(unique(contents$observations), 203)
  everything <- quietly(dlx_contents(sample_library()))
  expect_identical(unique(everything$member), sort(names(sample_members)))
  expect_identical(unique(everything$frequency[everything$member == "WEEKWED"]), "WEEK.4")
})

test_that("dlx_series describes every selected series with its attributes and description", {
  series <- quietly(dlx_series(sample_library(), keepsource = "BEA"))
  expect_identical(names(series), c("MEMBER", "NAME", "SOURCE", "GEOG1", "GEOG2", "SHORTSRC", "LONGSRC",
                                    "DESCRIPTION"))
  expect_identical(unique(series$MEMBER), c("MONTHLY", "QUARTER"))
  for (file in c("monthly", "quarterly")) {
    meta <- sample_meta(file)
    rows <- series[series$MEMBER == toupper(substr(file, 1, 7)), ]
    expect_identical(rows$NAME, meta$series[meta$source == "BEA"])
    at <- match(rows$NAME, meta$series)
    expect_identical(rows$DESCRIPTION, meta$description[at])
    expect_identical(rows$GEOG1, meta$geog1[at])
    expect_identical(rows$SHORTSRC, meta$shortsrc[at])
    expect_identical(rows$LONGSRC, toupper(meta$longsrc[at]))  # the engine upper-cases long sources
  }
  expect_identical(quietly(dlx_series(sample_library(), "ANNUAL", keep = "CO2_A"))$NAME, "CO2_A")
  nothing <- quietly(dlx_series(sample_library(), keep = "NOSUCH"))
  expect_identical(nrow(nothing), 0L)
  expect_identical(names(nothing), names(series))
})
