library(testthat)
library(tsdlx)

test_check("tsdlx")
