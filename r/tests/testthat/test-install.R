# The installed package is whole: its engine module and DLX API library sit inside it and are
# found there from any working directory, even when the installed package is moved.

test_that("the engine module is the one inside the installed package, outside the source and build trees", {
  skip_if(nzchar(Sys.getenv("TSDLX_MODULE")), "TSDLX_MODULE names another engine module")
  installed <- normalizePath(find.package("tsdlx"))
  libs <- normalizePath(file.path(installed, "libs", .Platform$r_arch))
  module <- tsdlx:::engine_module_path()
  expect_identical(normalizePath(dirname(module)), libs)
  expect_true(file.exists(file.path(libs, "libdlxapi64.so")))
  for (tree in c(Sys.getenv("TSDLX_SOURCE_DIR"), Sys.getenv("TSDLX_BUILD_DIR"))) {
    if (nzchar(tree)) expect_false(startsWith(installed, normalizePath(tree)), info = tree)
  }
  # The module looks for the DLX API library in its own directory, and nowhere else.
  readelf <- Sys.which("readelf")
  skip_if(!nzchar(readelf), "no readelf to read the module's search path")
  dynamic <- system2(readelf, c("-d", shQuote(module)), stdout = TRUE)
  search <- grep("RUNPATH|RPATH", dynamic, value = TRUE)
  expect_length(search, 1)
  expect_match(search, "[$ORIGIN]", fixed = TRUE)
})

test_that("a copy of the installed package reads the sample library from another directory", {
  installed <- find.package("tsdlx")
  copy <- tempfile("library")
  elsewhere <- tempfile("elsewhere")
  dir.create(copy)
  dir.create(elsewhere)
  on.exit(unlink(c(copy, elsewhere), recursive = TRUE), add = TRUE)
  expect_true(file.copy(installed, copy, recursive = TRUE))
  script <- file.path(elsewhere, "read.R")
  writeLines(c(
    "library(tsdlx)",
    "cat(find.package('tsdlx'), tsdlx:::engine_module_path(), sep = '\\n')",
    "x <- suppressMessages(read_dlx(system.file('extdata', 'library', package = 'tsdlx'), 'QUARTER',",
    "                               keep = 'REALGDP', as = 'data.frame'))",
    "cat(sprintf('%a', sum(x$REALGDP)), nrow(x), format(x$DATE[1]), sep = '\\n')"), script)
  owd <- setwd(elsewhere)
  on.exit(setwd(owd), add = TRUE)
  output <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", "read.R"), stdout = TRUE,
                                     stderr = TRUE, env = c(paste0("R_LIBS=", shQuote(copy)), "TSDLX_MODULE=")))
  expect_null(attr(output, "status"), info = paste(output, collapse = "\n"))
  copied <- normalizePath(file.path(copy, "tsdlx"))
  expect_identical(normalizePath(output[[1]]), copied)
  expect_true(startsWith(normalizePath(output[[2]]), copied))
  here <- sample_read("QUARTER", keep = "REALGDP", as = "data.frame")
  expect_identical(output[3:5], c(sprintf("%a", sum(here$REALGDP)), as.character(nrow(here)), "1959-01-01"))
})
