"""The keyword arguments' spellings, read into what the engine takes: ranges as the command
line spells them ("300:2000:5ppm") or as tuples, the bins alone, paths, thread counts."""
import numbers
import os

from . import _core


class RangeSpec:
    """A range as given: its start and end (None: the survey's) and its bins as text."""

    def __init__(self, start, end, bins):
        self.start, self.end, self.bins = start, end, bins

    @property
    def surveyed(self):
        return self.start is None

    def text(self, start=None, end=None):
        return "%s:%s:%s" % (_number(self.start if start is None else start),
                             _number(self.end if end is None else end), self.bins)


def _number(value):
    if isinstance(value, str):
        return value  # as the command line spells it
    if isinstance(value, bool):
        raise TypeError("a range's start and end are numbers, not %r" % (value,))
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        return repr(float(value))  # the shortest text of the double: rounds to the same float
    raise TypeError("a range's start and end are numbers, not %r" % (value,))


def _bins(value, parameter):
    if isinstance(value, bool):
        raise ValueError("%s: bins %r are not a count, a width (\"0.01da\") or a ratio "
                         "(\"5ppm\")" % (parameter, value))
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, str):
        return value.strip()
    raise ValueError("%s: bins %r are not a count, a width (\"0.01da\") or a ratio (\"5ppm\")"
                     % (parameter, value))


def range_spec(value, parameter, default_bins):
    """None, "START:END:BINS", the bins alone (651, "0.01da", "5ppm"), (start, end),
    (start, end, bins), each of start and end possibly None (the survey's)."""
    if value is None:
        return RangeSpec(None, None, str(default_bins))
    if isinstance(value, str) and ":" in value:
        parts = value.split(":")
        if len(parts) != 3:
            raise ValueError("%s: '%s' is not START:END:BINS" % (parameter, value))
        spec = RangeSpec(*parts)
        _core.parse_range(value, parameter == "mz")  # strictly, as the command line reads it
        return spec
    if isinstance(value, (str, numbers.Integral)):
        return _checked(RangeSpec(None, None, _bins(value, parameter)), parameter)
    if isinstance(value, (tuple, list)) and len(value) in (2, 3):
        start, end = value[0], value[1]
        bins = _bins(value[2], parameter) if len(value) == 3 else str(default_bins)
        if (start is None) != (end is None):
            raise ValueError("%s: give both start and end, or neither (the survey's)" % parameter)
        try:
            return _checked(RangeSpec(start, end, bins), parameter)
        except TypeError as error:
            raise ValueError("%s: %s" % (parameter, error)) from None
    raise ValueError("%s: %r is not a range: give \"START:END:BINS\", (start, end, bins) or the "
                     "bins alone" % (parameter, value))


def _checked(spec, parameter):
    # Placeholders where the survey gives the values: above 0, as ppm bins need.
    _core.parse_range(spec.text(1, 2) if spec.surveyed else spec.text(), parameter == "mz")
    return spec


def parse(spec, parameter, start=None, end=None):
    return _core.parse_range(spec.text(start, end), parameter == "mz")


def path(value, parameter="path"):
    try:
        text = os.fspath(value)
    except TypeError:
        raise TypeError("%s: %r is not a path" % (parameter, value)) from None
    if isinstance(text, bytes):
        text = os.fsdecode(text)
    return text


def positive(value, parameter):
    """None (0: the engine chooses) or a whole number above 0."""
    if value is None:
        return 0
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < 1:
        raise ValueError("%s: %r is not a whole number above 0" % (parameter, value))
    return int(value)


def ms_level(value):
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or not 1 <= value <= 999:
        raise ValueError("ms_level: %r is not a whole number from 1 to 999" % (value,))
    return int(value)


def isolation(value):
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ValueError("isolation: %r is not an m/z" % (value,))
    return float(value)


def progress(value):
    if value is not None and not callable(value):
        raise ValueError("progress: %r is not callable" % (value,))
    return value


def window(value, parameter):
    """None, "START:END" (either end may be empty) or (start, end) (either may be None): the
    two ends as floats, NaN for no limit."""
    if value is None:
        return (float("nan"), float("nan"))
    if isinstance(value, str):
        try:
            return _core.parse_window(value)
        except ValueError as error:
            raise ValueError("%s: %s" % (parameter, error)) from None
    if isinstance(value, (tuple, list)) and len(value) == 2:
        ends = ["" if end is None else _number(end) for end in value]
        try:
            return _core.parse_window("%s:%s" % tuple(ends))
        except (ValueError, TypeError) as error:
            raise ValueError("%s: %s" % (parameter, error)) from None
    raise ValueError("%s: %r is not a window: give \"START:END\" or (start, end)"
                     % (parameter, value))
