# The R examples of docs/r.md and of the README's R section run as they are written.

r_blocks <- function(file) {
  lines <- readLines(file, warn = FALSE)
  opens <- which(lines == "```r")
  closes <- which(lines == "```")
  vapply(opens, function(open) {
    close <- closes[closes > open][1]
    paste(lines[(open + 1):(close - 1)], collapse = "\n")
  }, "")
}

test_that("every R example of the documentation runs", {
  source_dir <- Sys.getenv("TSDLX_SOURCE_DIR")
  skip_if(!nzchar(source_dir), "TSDLX_SOURCE_DIR does not name the repository (the documentation is not installed)")
  for (file in file.path(source_dir, c("docs/r.md", "README.md"))) {
    blocks <- r_blocks(file)
    expect_gt(length(blocks), 0)
    for (block in blocks) {
      expect_no_error(quietly(utils::capture.output(eval(parse(text = block), envir = new.env()))),
                      message = paste(basename(file), block, sep = ":\n"))
    }
  }
})
