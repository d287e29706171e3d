# bash completion for carvex-cli                            -*- shell-script -*-

_carvex_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local mb_sizes="1.38MB 5MB 10MB 20MB 50MB 100MB 200MB 650MB"
    local kb_sizes="10KB 20KB 50KB 100KB 200KB 400KB 512KB 1024KB"

    # The subcommand is the first word that is not an option.
    local i subcommand=""
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            case ${words[i-1]} in
                --size | --dest | --for | --recovery) continue ;;
            esac
            subcommand=${words[i]}
            break
        fi
    done

    case $prev in
        --size)
            if [[ $subcommand == sfx ]]; then
                COMPREPLY=($(compgen -W "$mb_sizes" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "$mb_sizes $kb_sizes" -- "$cur"))
            fi
            return
            ;;
        --dest)
            _filedir
            return
            ;;
        --for)
            COMPREPLY=($(compgen -W "linux windows" -- "$cur"))
            return
            ;;
        --recovery)
            # A count of pieces the set may lose, not a file.
            COMPREPLY=($(compgen -W "0 1 2 3 4 5 10 20" -- "$cur"))
            return
            ;;
        --help | --version)
            return
            ;;
    esac
    $split && return

    if [[ -z $subcommand ]]; then
        COMPREPLY=($(compgen -W "split sfx splice extract verify repair --help --version" -- "$cur"))
        return
    fi

    if [[ $cur == -* ]]; then
        local options
        case $subcommand in
            split) options="--size --dest --recovery --no-checksum" ;;
            sfx) options="--size --dest --recovery --no-checksum --for" ;;
            splice | extract) options="--dest --no-verify --force" ;;
            *) options="" ;;
        esac
        COMPREPLY=($(compgen -W "$options -q --quiet --help" -- "$cur"))
        return
    fi

    case $subcommand in
        splice) _filedir 000 ;;
        extract) _filedir exe ;;
        verify | repair) _filedir '@(000|exe)' ;;
        *) _filedir ;;
    esac
} &&
    complete -F _carvex_cli carvex-cli

# ex: filetype=sh
