# Installs the package's shared object, and beside it the engine module and the DLX API
# library it needs (the module finds that library in its own directory). The sample library
# built from the sample CSVs goes to extdata/, with the CSVs it was built from.
libs <- file.path(R_PACKAGE_DIR, paste0("libs", R_ARCH))
dir.create(libs, recursive = TRUE, showWarnings = FALSE)
build <- "engine-build"
shared <- c(Sys.glob(paste0("*", SHLIB_EXT)),
            file.path(build, "tsdlxeng.so"),
            file.path(build, "standin", "dlxapi", "libdlxapi64.so"))
missing <- shared[!file.exists(shared)]
if (length(missing)) stop("not built: ", paste(missing, collapse = ", "))
stopifnot(all(file.copy(shared, libs, overwrite = TRUE)))
if (file.exists("symbols.rds")) file.copy("symbols.rds", libs, overwrite = TRUE)

extdata <- file.path(R_PACKAGE_DIR, "extdata")
for (folder in c("library", "data")) dir.create(file.path(extdata, folder), recursive = TRUE, showWarnings = FALSE)
databases <- Sys.glob(file.path(build, "examples", "library", "*"))
if (!length(databases)) stop("the sample library was not built")
stopifnot(all(file.copy(databases, file.path(extdata, "library"), overwrite = TRUE)))
csvs <- Sys.glob(file.path("..", "tools", "tsdlxeng", "examples", "data", "*.csv"))
stopifnot(all(file.copy(csvs, file.path(extdata, "data"), overwrite = TRUE)))
