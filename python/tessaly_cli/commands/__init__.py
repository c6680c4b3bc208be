"""The commands, one module each: `add_parser(commands)` adds the command's
parser to the subparsers and returns it, `run(args)` does the command and
returns its exit status. `tessaly_cli.parser.COMMANDS` lists them."""
