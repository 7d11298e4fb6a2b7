# pelmix for SpamAssassin: asks pelmixd about each message, for the rule PELMIX_PHISHING.
#
# The raw message goes once to pelmixd's POST /v1/mail. One HTTP::Tiny client per process
# keeps its connection to pelmixd open between messages (spamd's children each have their
# own). The answer is trusted only as far as it parses: the rule hits only on a 200 answer
# whose JSON has "phishing": true and a weight between 0 and 1. Anything else (no daemon, a
# timeout, another status, an answer that is not such JSON or is larger than 64 KB) is
# logged as a warning and the rule does not hit: a broken daemon is no evidence either way.
#
# Template tags (empty when they do not apply):
#   _PELMIXVERDICT_  phishing, clean, or unchecked (no verdict; the reason is in the log)
#   _PELMIXTARGET_   the organisation a phishing message imitates, when pelmix names one
#   _PELMIXWEIGHT_   pelmix's weight, six decimals
#   _PELMIXREASONS_  the reasons, "; "-joined, when the answer carries any

package Mail::SpamAssassin::Plugin::Pelmix;

use strict;
use warnings;

use Mail::SpamAssassin::Plugin;
use Mail::SpamAssassin::Logger;
use Mail::SpamAssassin::Timeout;
use HTTP::Tiny;
use JSON::PP;

our @ISA = qw(Mail::SpamAssassin::Plugin);

# A real answer is a few hundred bytes.
use constant MAX_ANSWER => 65536;
# Bounds on what the answer may put into template tags.
use constant MAX_TARGET => 256;
use constant MAX_REASONS => 8;
use constant MAX_REASON => 128;

sub new {
  my ($class, $mailsa) = @_;
  $class = ref($class) || $class;
  my $self = $class->SUPER::new($mailsa);
  bless($self, $class);
  $self->register_eval_rule('check_pelmix');
  $self->set_config($mailsa->{conf});
  return $self;
}

sub set_config {
  my ($self, $conf) = @_;
  my @cmds = (
    {
      setting => 'pelmix_url',
      default => 'http://127.0.0.1:8639/v1/mail',
      type => $Mail::SpamAssassin::Conf::CONF_TYPE_STRING,
      code => sub {
        my ($self, $key, $value) = @_;
        return $Mail::SpamAssassin::Conf::INVALID_VALUE unless $value =~ m{^https?://\S+$};
        $self->{pelmix_url} = $value;
      },
    },
    {
      # Seconds for the whole exchange with pelmixd.
      setting => 'pelmix_timeout',
      default => 5,
      type => $Mail::SpamAssassin::Conf::CONF_TYPE_DURATION,
    },
    {
      # Larger messages are not sent; keep it at most pelmixd's max-body.
      setting => 'pelmix_max_size',
      default => 16 * 1024 * 1024,
      type => $Mail::SpamAssassin::Conf::CONF_TYPE_NUMERIC,
    },
    {
      # pelmixd's protection level, 1 to 3; 0 leaves pelmixd's own.
      setting => 'pelmix_level',
      default => 0,
      type => $Mail::SpamAssassin::Conf::CONF_TYPE_NUMERIC,
    },
    {
      # Ask for reasons (?explain=1); used only by a pelmixd that sends them.
      setting => 'pelmix_explain',
      default => 0,
      type => $Mail::SpamAssassin::Conf::CONF_TYPE_BOOL,
    },
  );
  $conf->{parser}->register_commands(\@cmds);
}

# Printable text for a tag: control characters become '?', cut at LIMIT characters, as
# UTF-8 bytes.
sub _tag_text {
  my ($text, $limit) = @_;
  $text =~ s/[\x00-\x1f\x7f]/?/g;
  $text = substr($text, 0, $limit) if length($text) > $limit;
  utf8::encode($text) if utf8::is_utf8($text);
  return $text;
}

# The verdict in pelmixd's answer, or (undef, why not).
sub _parse_answer {
  my ($body) = @_;
  my $obj = eval { JSON::PP->new->utf8(1)->decode($body) };
  return (undef, 'not JSON') unless defined $obj;
  return (undef, 'not a JSON object') unless ref($obj) eq 'HASH';
  return (undef, 'no boolean "phishing"') unless JSON::PP::is_bool($obj->{phishing});
  my $weight = $obj->{weight};
  # A number is a scalar that is not a string in the JSON; NaN fails both comparisons.
  return (undef, 'no "weight" between 0 and 1')
    unless defined($weight) && !ref($weight) && _is_json_number($weight)
      && $weight >= 0 && $weight <= 1;
  my $target = $obj->{target};
  return (undef, '"target" is not a string') if defined($target) && ref($target);
  $target = '' unless defined $target;
  my ($organisation) = $target =~ /^([^|]*)/;
  my @reasons;
  if (ref($obj->{reasons}) eq 'ARRAY') {
    for my $r (@{$obj->{reasons}}) {
      last if @reasons >= MAX_REASONS;
      # pelmixd names each reason's feature in an object; a plain string is taken too.
      $r = $r->{feature} if ref($r) eq 'HASH';
      next unless defined($r) && !ref($r) && !_is_json_number($r) && $r ne '';
      push @reasons, _tag_text($r, MAX_REASON);
    }
  }
  return ({
    phishing => $obj->{phishing} ? 1 : 0,
    weight => $weight + 0,
    organisation => _tag_text($organisation, MAX_TARGET),
    reasons => \@reasons,
  });
}

# True when JSON::PP decoded the value from a JSON number, not a string.
sub _is_json_number {
  my ($value) = @_;
  require B;
  my $flags = B::svref_2object(\$value)->FLAGS;
  return ($flags & (B::SVp_IOK() | B::SVp_NOK())) && !($flags & B::SVp_POK());
}

sub _client {
  my ($self, $timeout) = @_;
  # A client made before spamd forked would share its socket between children.
  if (!$self->{client} || $self->{client_pid} != $$) {
    $self->{client} = HTTP::Tiny->new(
      keep_alive => 1,
      timeout => $timeout,
      max_size => MAX_ANSWER,
      agent => 'pelmix-spamassassin/1',
    );
    $self->{client_pid} = $$;
  }
  return $self->{client};
}

sub _request_url {
  my ($conf) = @_;
  my @query;
  push @query, 'level=' . int($conf->{pelmix_level}) if $conf->{pelmix_level};
  push @query, 'explain=1' if $conf->{pelmix_explain};
  my $url = $conf->{pelmix_url};
  return $url unless @query;
  return $url . ($url =~ /\?/ ? '&' : '?') . join('&', @query);
}

sub check_pelmix {
  my ($self, $pms) = @_;
  # One verdict per message, however many rules ask.
  return $pms->{pelmix_hit} if exists $pms->{pelmix_hit};
  $pms->{pelmix_hit} = 0;

  # SpamAssassin warms itself up on a message of its own (compile_now, in spamd before it
  # serves); its own plugins skip that message by this sender, and so does this one.
  return 0 if $pms->get('From:addr') eq 'ignore@compiling.spamassassin.taint.org';

  my $conf = $pms->{conf};
  my $message = $pms->{msg}->get_pristine();
  my $size = length($message);
  # Set before anything can fail, so that a template never shows a tag's name.
  $pms->set_tag('PELMIXVERDICT', 'unchecked');
  $pms->set_tag($_, '') for qw(PELMIXTARGET PELMIXWEIGHT PELMIXREASONS);
  if ($size == 0) {
    warn("pelmix: no verdict: the message is empty\n");
    return 0;
  }
  if ($size > $conf->{pelmix_max_size}) {
    info("pelmix: no verdict: the message has $size bytes, over pelmix_max_size "
      . "$conf->{pelmix_max_size}: not sent");
    return 0;
  }

  my $url = _request_url($conf);
  my $timeout = $conf->{pelmix_timeout};
  my $response;
  # HTTP::Tiny's timeout bounds each wait on the socket; this bounds the whole exchange.
  my $deadline = Mail::SpamAssassin::Timeout->new({ secs => $timeout });
  my $error = $deadline->run_and_catch(sub {
    $response = $self->_client($timeout)->request('POST', $url, {
      content => $message,
      headers => { 'Content-Type' => 'message/rfc822' },
    });
  });
  if ($deadline->timed_out() || $error) {
    # The connection may be in the middle of an answer: never reuse it.
    delete $self->{client};
    my $why = $deadline->timed_out() ? "no answer within $timeout s" : $error;
    $why =~ s/\s+$//;
    warn("pelmix: no verdict: $url: $why\n");
    return 0;
  }
  if ($response->{status} != 200) {
    delete $self->{client};
    my $body = _tag_text(substr($response->{content} // '', 0, 200), 200);
    warn("pelmix: no verdict: $url answered $response->{status} $response->{reason}: $body\n");
    return 0;
  }
  my ($verdict, $why) = _parse_answer($response->{content});
  if (!$verdict) {
    warn("pelmix: no verdict: $url: bad answer: $why\n");
    return 0;
  }

  $pms->set_tag('PELMIXVERDICT', $verdict->{phishing} ? 'phishing' : 'clean');
  # A clean message may name organisations too; only phishing imitates one.
  $pms->set_tag('PELMIXTARGET', $verdict->{organisation}) if $verdict->{phishing};
  $pms->set_tag('PELMIXWEIGHT', sprintf('%.6f', $verdict->{weight}));
  $pms->set_tag('PELMIXREASONS', join('; ', @{$verdict->{reasons}}))
    if @{$verdict->{reasons}};
  if ($verdict->{phishing}) {
    dbg("pelmix: phishing, weight $verdict->{weight}, target \"$verdict->{organisation}\"");
    $pms->test_log($verdict->{organisation}) if $verdict->{organisation} ne '';
    $pms->{pelmix_hit} = 1;
  } else {
    dbg("pelmix: clean, weight $verdict->{weight}");
  }
  return $pms->{pelmix_hit};
}

1;
