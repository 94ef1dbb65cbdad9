#!/usr/bin/env python3
"""Reads a query with pyodbc's fetchall, for comparison with the record set."""
import resource
import sys
import time

import pyodbc


def main():
    if len(sys.argv) < 3:
        print("usage: fetch_pyodbc.py <ODBC connection string> <SQL>", file=sys.stderr)
        return 2
    connection = pyodbc.connect(sys.argv[1], autocommit=True)
    cursor = connection.cursor()
    start = time.monotonic()
    cpu_start = time.process_time()
    cursor.execute(sys.argv[2])
    rows = cursor.fetchall()
    seconds = time.monotonic() - start
    cpu_seconds = time.process_time() - cpu_start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print("pyodbc rows=%d seconds=%.3f rows_per_second=%.0f cpu_seconds=%.3f text_bytes=-1 rss_baseline=-1 "
          "rss_peak=%d" % (len(rows), seconds, len(rows) / seconds, cpu_seconds, peak))
    return 0


if __name__ == "__main__":
    sys.exit(main())
