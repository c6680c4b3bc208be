import sys

from tessaly_cli.main import main

sys.exit(main())
