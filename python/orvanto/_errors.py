"""The package's own exceptions. Every other failure is one of Python's: FileNotFoundError,
FileExistsError, PermissionError and OSError with its errno and filename, ValueError naming
the parameter, MemoryError, KeyboardInterrupt."""


class RunError(ValueError):
    """The content of a run is malformed: what is wrong, and where.

    A ValueError (the data is at fault, not the system), with:
      filename  the run's path
      line      the line of the fault, 1 for the first; 0 when not known
      column    its column, 1 for the first; 0 when not known
    """

    def __init__(self, message, filename=None, line=0, column=0):
        super().__init__(message)
        self.filename = filename
        self.line = line
        self.column = column


class EmptyMatrixError(ValueError):
    """No peak of the run reached the matrix: no spectra of the MS level or the isolation
    window, or none within the ranges with outside="drop". Pass allow_empty=True to have the
    matrix of zeros instead. .filename is the run's path."""

    def __init__(self, message, filename=None):
        super().__init__(message)
        self.filename = filename
