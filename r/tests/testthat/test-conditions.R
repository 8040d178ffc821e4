# The engine's errors, warnings and notes as R conditions.

test_that("engine failures are tsdlx_errors carrying the status and the log lines", {
  a_file <- file.path(sample_library(), "MONTHLY.DAT")
  cases <- list(
    list(call = quote(read_dlx(sample_library(), "QUARTER", bogus = 1)), status = "0x80403806",
         line = "ERROR: The option BOGUS is not recognised"),
    list(call = quote(read_dlx(sample_library(), "QUARTER", freq = "FORTNIGHT")), status = "0x80403806",
         line = "FORTNIGHT"),
    list(call = quote(read_dlx(sample_library(), "QUARTER", keep = 5)), status = "0x80403806",
         line = "The option KEEP takes a character value"),
    list(call = quote(read_dlx(a_file, "QUARTER")), status = "0x80403806", line = "is not a directory"),
    list(call = quote(read_dlx(sample_library(), "NOSUCH")), status = "0x80403808", line = "NOSUCH"),
    list(call = quote(read_dlx(sample_library(), "QUARTER", keep = "NOSUCH*")), status = "0x8041F828",
         line = "no series that pass the selection"),
    list(call = quote(dlx_series(sample_library(), "QUARTER", keepsource = "NOSUCH")), status = "0x8041F828",
         line = "no series that pass the selection"))
  for (case in cases) {
    failure <- tryCatch(suppressMessages(eval(case$call)), tsdlx_error = function(e) e)
    label <- deparse(case$call)
    expect_s3_class(failure, c("tsdlx_error", "error", "condition"))
    expect_identical(failure$status_hex, case$status, info = label)
    expect_true(is.integer(failure$status))
    expect_identical(sprintf("0x%08X", bitwAnd(failure$status, 0x7FFFFFFFL) + 0), sub("^0x8", "0x0", case$status),
                     info = label)
    matching <- grep(case$line, failure$log, fixed = TRUE, value = TRUE)
    expect_length(matching, 1)
    expect_match(matching, "^ERROR: ")
    # The error lines are in the condition's message and in its errors, without the prefix.
    expect_true(sub("^ERROR: ", "", matching) %in% failure$errors, info = label)
    expect_match(conditionMessage(failure), sub("^ERROR: ", "", matching), fixed = TRUE)
    expect_length(failure$faults, 0)
  }
})

test_that("the engine keeps working after a failure", {
  expect_error(sample_read("QUARTER", bogus = 1), class = "tsdlx_error")
  expect_error(sample_read("NOSUCH"), class = "tsdlx_error")
  expect_identical(as.numeric(sample_read("QUARTER", keep = "REALGDP", end = 19591231)),
                   sample_csv("quarterly")$REALGDP[1:4])
})

test_that("arguments the package refuses are tsdlx_usage_errors, before the engine sees them", {
  for (member in list("../QUARTER", "a/b", "C:X", "", "  ", strrep("M", 33), NA_character_, 5, c("A", "B"))) {
    expect_error(read_dlx(sample_library(), member), class = "tsdlx_usage_error")
  }
  for (path in list(NA_character_, "", 3, c("a", "b"))) expect_error(read_dlx(path), class = "tsdlx_usage_error")
  expect_error(read_dlx(sample_library(), "QUARTER", keep = c("A,B", "C")), "comma", class = "tsdlx_usage_error")
  expect_error(read_dlx(sample_library(), "QUARTER", freq = 7), class = "tsdlx_usage_error")
  expect_error(read_dlx(sample_library(), "QUARTER", keep = "A\nDROP=B"), class = "tsdlx_usage_error")
  refused <- expect_error(read_dlx(sample_library(), "QUARTER", `1x` = 1), class = "tsdlx_usage_error")
  expect_true(is.na(refused$status))
})

test_that("engine warnings are tsdlx_warnings and its notes are messages that can be muffled", {
  # FORCE=FREQ without START= lowers the frequency to that of the series that begins first.
  lowered <- expect_warning(sample_read("ANNUAL", keep = "CO2_A", freq = "QTR", force = TRUE),
                            class = "tsdlx_warning")
  expect_match(conditionMessage(lowered), "is changed to ANNUAL")
  expect_identical(lowered$member, "ANNUAL")
  notes <- character()
  members <- character()
  object <- withCallingHandlers(
    read_dlx(sample_library(), "QUARTER", keep = "REALGDP"),
    tsdlx_note = function(m) {
      notes <<- c(notes, conditionMessage(m))
      members <<- c(members, m$member)
      invokeRestart("muffleMessage")
    })
  expect_s3_class(object, "ts")
  # A note of the assignment concerns no member; the member's own notes name it.
  expect_identical(members[grepl("RELAXED aggregation is used", notes)], "")
  expect_identical(members[grepl("frequency QUARTERLY of the first selected series", notes)], "QUARTER")
  expect_silent(suppressMessages(read_dlx(sample_library(), "QUARTER", keep = "REALGDP")))
})

test_that("a whole-library read leaves out the members its options select nothing in", {
  bea <- quietly(read_dlx(sample_library(), keepsource = "BEA", as = "data.frame"))
  expect_identical(names(bea), c("MONTHLY", "QUARTER"))
  expect_true(all(vapply(bea, is.data.frame, TRUE)))
})
