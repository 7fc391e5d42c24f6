#!/usr/bin/env python3
"""A live plotter that follows two FIFOs of one run in step: it reads
LINES lines of the first (a measurement written every step), then one
record of RECORD bytes of the second (a dump written every LINES steps),
ROUNDS times, printing "round N" after each; then it reads both to their
ends and prints "done".

  fifo_pair_reader.py LINES_FIFO RECORDS_FIFO LINES RECORD ROUNDS
"""
import sys


def read_exactly(stream, size):
    data = b""
    while len(data) < size:
        chunk = stream.read(size - len(data))
        if not chunk:
            raise SystemExit(f"the records FIFO ended after {len(data)} of {size} bytes")
        data += chunk
    return data


def main():
    lines_path, records_path = sys.argv[1], sys.argv[2]
    lines, record, rounds = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    # Opened in the order the runner opens them (the description's order).
    with open(lines_path, "rb") as first, open(records_path, "rb") as second:
        for n in range(1, rounds + 1):
            for _ in range(lines):
                if not first.readline():
                    raise SystemExit("the lines FIFO ended early")
            read_exactly(second, record)
            print(f"round {n}", flush=True)
        while first.read(65536):
            pass
        while second.read(65536):
            pass
    print("done", flush=True)


if __name__ == "__main__":
    main()
