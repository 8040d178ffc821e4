"""Line charts of a member's series with matplotlib: dates on the x axis, each series
labelled in the legend with its name and label."""

from __future__ import annotations

import os

import numpy as np

_FORMATS = {".png": "png", ".svg": "svg"}


def image_format(output):
    """'png' or 'svg' from the output file's suffix; ValueError for any other."""
    suffix = os.path.splitext(os.fspath(output))[1].lower()
    if suffix not in _FORMATS:
        raise ValueError(f"the chart file must end in .png or .svg, not {os.fspath(output)!r}")
    return _FORMATS[suffix]


def isolated(values):
    """Where a value has a missing value (or the end of the series) on both sides: a line
    cannot show it, so it is drawn as a marker."""
    present = ~np.isnan(np.asarray(values, dtype=float))
    before = np.concatenate(([False], present[:-1]))
    after = np.concatenate((present[1:], [False]))
    return present & ~before & ~after


def plot_frame(frame, series, output, title=None, width=10.0, height=5.0, secondary=()):
    """Draws the columns ``series`` of a member frame (from ``read_dlx``) into ``output``;
    those in ``secondary`` against a second y axis on the right. A value between two missing
    ones is marked with a dot, which a line alone would not show."""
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
    missing = [name for name in secondary if name not in frame.columns]
    if missing:
        raise KeyError(f"the member has no series {', '.join(missing)} (it has {', '.join(frame.columns)})")
    dates = engine_dates(frame.index)
    labels = frame.attrs.get("labels", {})
    figure, axes = plt.subplots(figsize=(width, height), dpi=100)
    right = axes.twinx() if secondary else None
    try:
        handles = []
        colours = iter(matplotlib.rcParams["axes.prop_cycle"].by_key()["color"] * 8)
        for name in list(series) + [s for s in secondary if s not in series]:
            on = right if name in secondary else axes
            label = f"{name}: {labels[name]}" if labels.get(name) else name
            if name in secondary:
                label += " (right)"
            values = frame[name].to_numpy()
            colour = next(colours)
            line, = on.plot(dates, values, linewidth=1.2, label=label, color=colour)
            single = isolated(values)
            if single.any():
                on.plot(dates[single], values[single], linestyle="none", marker="o", markersize=3, color=colour,
                        label="_nolegend_", gid=f"isolated-{name}")
            handles.append(line)
        locator = mdates.AutoDateLocator()
        axes.xaxis.set_major_locator(locator)
        axes.xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator))
        axes.set_xlabel("DATE")
        axes.grid(True, linewidth=0.4, alpha=0.6)
        axes.legend(handles=handles, loc="best", fontsize="small")
        member = frame.attrs.get("member")
        freq = frame.attrs.get("freq")
        axes.set_title(title if title is not None else " ".join(x for x in (member, f"({freq})" if freq else None) if x))
        figure.tight_layout()
        figure.savefig(os.fspath(output), format=kind)
    finally:
        plt.close(figure)
