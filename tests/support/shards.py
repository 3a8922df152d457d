"""Parts of a suite that CTest runs side by side. A test module that imports load_tests from here
runs, with KESTRIN_SHARD=I/N in its environment, every N-th of its tests from the I-th on
(counted from 0) in the order unittest lists them, so that slow classes spread over the parts;
without it, every test."""
import os
import unittest


def _each_test(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from _each_test(test)
        else:
            yield test


def load_tests(loader, tests, pattern):
    shard = os.environ.get("KESTRIN_SHARD")
    if not shard:
        return tests
    index, count = (int(part) for part in shard.split("/"))
    return unittest.TestSuite(test for number, test in enumerate(_each_test(tests))
                              if number % count == index)
