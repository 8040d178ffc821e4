"""Line charts of a member's series with matplotlib: dates on the x axis, each series
labelled in the legend with its name and label."""

import os

_FORMATS = {".png": "png", ".svg": "svg"}


def image_format(output):
    """'png' or 'svg' from the output file's suffix; ValueError for any other."""
    suffix = os.path.splitext(os.fspath(output))[1].lower()
    if suffix not in _FORMATS:
        raise ValueError(f"the chart file must end in .png or .svg, not {os.fspath(output)!r}")
    return _FORMATS[suffix]


def plot_frame(frame, series, output, title=None, width=10.0, height=5.0):
    """Draws the columns ``series`` of a member frame (from ``read_dlx``) into ``output``."""
    import matplotlib
    matplotlib.use("Agg")  # files only: no display is needed or used
    import matplotlib.dates as mdates
    import matplotlib.pyplot as plt

    from ._frames import engine_dates

    kind = image_format(output)
    matplotlib.rcParams["svg.fonttype"] = "none"  # texts stay texts in an SVG file
    missing = [name for name in series if name not in frame.columns]
    if missing:
        raise KeyError(f"the member has no series {', '.join(missing)} (it has {', '.join(frame.columns)})")
    dates = engine_dates(frame.index)
    labels = frame.attrs.get("labels", {})
    figure, axes = plt.subplots(figsize=(width, height), dpi=100)
    try:
        for name in series:
            label = f"{name}: {labels[name]}" if labels.get(name) else name
            axes.plot(dates, frame[name].to_numpy(), linewidth=1.2, label=label)
        locator = mdates.AutoDateLocator()
        axes.xaxis.set_major_locator(locator)
        axes.xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator))
        axes.set_xlabel("DATE")
        axes.grid(True, linewidth=0.4, alpha=0.6)
        axes.legend(loc="best", fontsize="small")
        member = frame.attrs.get("member")
        freq = frame.attrs.get("freq")
        axes.set_title(title if title is not None else " ".join(x for x in (member, f"({freq})" if freq else None) if x))
        figure.tight_layout()
        figure.savefig(os.fspath(output), format=kind)
    finally:
        plt.close(figure)
