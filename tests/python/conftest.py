import os

from hypothesis import settings

# Property tests draw the same examples on every run, so a red run can be reproduced
# and a green one stays green; TESSALY_HYPOTHESIS=random draws new ones.
settings.register_profile("fixed", derandomize=True, database=None)
settings.register_profile("random")
settings.load_profile("random" if os.environ.get("TESSALY_HYPOTHESIS") == "random" else "fixed")
