"""The seed of whatever a test run draws at random (its moments, mostly): one for the whole run,
printed when the first test asks for it, named in the failures of the tests that use it, and
taken from KESTRIN_TEST_SEED to replay a run."""
import os
import random
import sys

_seed = None


def seed():
    """This run's seed: KESTRIN_TEST_SEED if set, else a fresh one, printed either way."""
    global _seed
    if _seed is None:
        given = os.environ.get("KESTRIN_TEST_SEED")
        _seed = int(given) if given else random.SystemRandom().randrange(1 << 32)
        print("random moments from seed %d (KESTRIN_TEST_SEED=%d replays them)" % (_seed, _seed),
              file=sys.stderr, flush=True)
    return _seed


def generator(test):
    """A generator for one test, the same for the same seed whichever other tests run: a test
    run alone with the seed of a failed run draws what it drew then."""
    return random.Random("%d %s" % (seed(), test.id()))
